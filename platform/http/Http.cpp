#include "ruv/platform/Http.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <stop_token>
#include <string_view>

#include "ruv/platform/Exception.h"

namespace ruv::http {
namespace {

std::mutex g_hooks_mutex;
std::optional<std::string> g_ca_file;
std::optional<TransferLimits> g_limits;

// libcurl's global state is set up once and never torn down: workers that were
// abandoned may still be inside a transfer when the process exits.
void InitCurlOnce() {
  static std::once_flag once;
  std::call_once(once, [] {
    if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) throw EIdException("Cannot initialise the HTTP library");
  });
}

using Clock = std::chrono::steady_clock;

// Why a request was given up before libcurl ended it.
enum class GivenUp { No, Stopped, Deadline, NotConnected, Unanswered };

// One response's way from libcurl to the sink, with the bound kept on the way.
// Every response whose body is read is bounded: the successful one, whose body is
// the sink's, and each redirect, whose body is read and dropped (as it must be to
// keep the connection for the next request).
struct Transfer {
  enum class Body { Unknown, Kept, Dropped };
  Transfer(CURL* handle, BodySink& into, std::int64_t bound, const std::stop_token& stopToken, Deadline until,
           const TransferLimits& transferLimits)
      : curl(handle), sink(into), maxBytes(bound), stop(stopToken), deadline(until), limits(transferLimits) {}
  CURL* curl;
  BodySink& sink;
  std::int64_t maxBytes;
  const std::stop_token& stop;
  Deadline deadline;  // of the whole GET
  const TransferLimits& limits;
  Body body = Body::Unknown;  // settled at the end of the response's headers
  std::int64_t received = 0;
  bool announced = false;     // the sink has been told the announced length
  bool tooLarge = false;
  long refusedStatus = 0;  // the final status of a response whose body was not read
  std::exception_ptr sinkError;
  // The header lines of the request's responses (interim ones and trailers included).
  std::int64_t headerBytes = 0;
  bool headersTooLarge = false;
  bool headersEnded = false;          // the end of the final response's headers was seen
  bool refusedCoding = false;         // the response named a transfer coding other than chunked
  Clock::time_point started;              // when this request's transfer began
  std::optional<Clock::time_point> requestSent;
  bool answered = false;                  // the status line of the final (non-1xx) response has arrived
  GivenUp abortedFor = GivenUp::No;       // why the progress check ended the transfer

  // Ready for the next request on the same handle.
  void Reset() {
    body = Body::Unknown;
    received = 0;
    headerBytes = 0;
    headersEnded = false;
    started = Clock::now();
    requestSent.reset();
    answered = false;
    abortedFor = GivenUp::No;
  }

  // When the request must have gone out (connecting, a proxy's tunnel and the name
  // lookup included), or, once it has, when the final response must have started;
  // none once it has.
  std::optional<Clock::time_point> NextStep() const {
    if (!requestSent) return started + limits.connectTimeout;
    if (!answered) return *requestSent + limits.responseStartTimeout;
    return std::nullopt;
  }

  // Whether the request must be given up now, and why.
  GivenUp Due(Clock::time_point now) const {
    if (stop.stop_requested()) return GivenUp::Stopped;
    if (deadline && now >= *deadline) return GivenUp::Deadline;
    if (const auto by = NextStep(); by && now >= *by) return requestSent ? GivenUp::Unanswered : GivenUp::NotConnected;
    return GivenUp::No;
  }
};

// What the header lines of one request (its interim responses, the final one and its
// trailers) may take: far above any real response, and taken before libcurl's own
// cap on headers, which does not cover trailers.
constexpr std::int64_t kMaxHeaderBytes = std::int64_t{256} << 10;

long ResponseCode(CURL* curl) {
  long status = 0;
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  return status;
}

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
  });
}

bool Successful(long status) { return status >= 200 && status <= 299; }

// A redirect that is followed: a 3xx status with a Location to go to.
bool Redirect(CURL* curl, long status) {
  if (status < 300 || status > 399) return false;
  curl_header* location = nullptr;
  return curl_easy_header(curl, "Location", 0, CURLH_HEADER, -1, &location) == CURLHE_OK && location->value &&
         location->value[0] != '\0';
}

// The Content-Length of the response being received, -1 when it announced none.
curl_off_t AnnouncedLength(CURL* curl) {
  curl_off_t length = -1;
  if (curl_easy_getinfo(curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) != CURLE_OK) return -1;
  return length;
}

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// Whether every transfer coding the response names is "chunked". The request offers
// none, so no other may come; libcurl would decode gzip or deflate, whose output
// neither the body's bound nor the low-speed rule sees in step with the bytes that
// arrive.
bool OnlyChunked(CURL* curl) {
  for (size_t i = 0;; ++i) {
    curl_header* header = nullptr;
    if (curl_easy_header(curl, "Transfer-Encoding", i, CURLH_HEADER, -1, &header) != CURLHE_OK) return true;
    const std::string_view value = header->value ? header->value : "";
    size_t start = 0;
    while (start <= value.size()) {
      size_t end = value.find(',', start);
      if (end == std::string_view::npos) end = value.size();
      std::string_view coding = value.substr(start, end - start);
      while (!coding.empty() && IsBlank(coding.front())) coding.remove_prefix(1);
      while (!coding.empty() && IsBlank(coding.back())) coding.remove_suffix(1);
      // An empty item of a list ("chunked, ") names nothing.
      if (!coding.empty() && !EqualsIgnoringCase(coding, "chunked")) return false;
      start = end + 1;
    }
    if (i + 1 >= header->amount) return true;
  }
}

// Settles what becomes of the body of the response whose headers are in: kept
// (2xx), read and dropped (a redirect), or not read at all (any other status).
// An announced length above the bound ends the transfer here, not at the first
// byte of a body that may never come. False ends the transfer.
bool BeginBody(Transfer& t) {
  const long status = ResponseCode(t.curl);
  if (Successful(status)) {
    t.body = Transfer::Body::Kept;
  } else if (Redirect(t.curl, status)) {
    t.body = Transfer::Body::Dropped;
  } else {
    t.refusedStatus = status;
    return false;
  }
  if (!OnlyChunked(t.curl)) {
    t.refusedCoding = true;
    return false;
  }
  if (AnnouncedLength(t.curl) > t.maxBytes) {
    t.tooLarge = true;
    return false;
  }
  return true;
}

// libcurl hands over every header line of the response as it arrives, those of
// interim (1xx) responses and the trailers of a chunked body included; an empty line
// ends one response's headers (and its trailers).
size_t ReadHeader(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const size_t n = size * count;
  // libcurl has parsed a status line before it hands it over, so the code is that of
  // the response this line belongs to: an interim one has not started the answer.
  if (!t->answered && ResponseCode(t->curl) >= 200) t->answered = true;
  t->headerBytes += static_cast<std::int64_t>(n);
  if (t->headerBytes > kMaxHeaderBytes) {
    t->headersTooLarge = true;
    return 0;  // aborts the transfer
  }
  const std::string_view line(data, n);
  if (line != "\r\n" && line != "\n") return n;
  if (t->headersEnded) return n;              // the end of the trailers
  if (ResponseCode(t->curl) < 200) return n;  // an interim response: the real one follows
  t->headersEnded = true;
  return BeginBody(*t) ? n : 0;
}

// Called once the connection is ready, just before the request goes out: the
// response-start deadline runs from here.
int RequestGoesOut(void* user, char*, char*, int, int) {
  static_cast<Transfer*>(user)->requestSent = std::chrono::steady_clock::now();
  return CURL_PREREQFUNC_OK;
}

// libcurl calls this often while it works, also from inside loops that do not
// return to the caller's wait, such as the reading of a proxy's answer to a tunnel
// request whose body never ends: the stop and every deadline are kept here too.
// Non-zero aborts the transfer; why is kept for the error to raise.
int CheckProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto* t = static_cast<Transfer*>(user);
  t->abortedFor = t->Due(Clock::now());
  return t->abortedFor == GivenUp::No ? 0 : 1;
}

size_t WriteBody(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const size_t n = size * count;
  // Returning less than n aborts the transfer.
  try {
    // Settled at the end of the headers already; kept here for a response whose
    // headers' end was not seen.
    if (t->body == Transfer::Body::Unknown && !BeginBody(*t)) return 0;
    if (n > static_cast<std::uint64_t>(t->maxBytes - t->received)) {
      t->tooLarge = true;
      return 0;
    }
    t->received += static_cast<std::int64_t>(n);
    if (t->body != Transfer::Body::Kept) return n;
    if (!t->announced) {
      t->announced = true;
      if (const curl_off_t length = AnnouncedLength(t->curl); length >= 0) t->sink.Announced(length);
    }
    t->sink.Write(std::string_view(data, n));
  } catch (...) {
    t->sinkError = std::current_exception();
    return 0;
  }
  return n;
}

struct CurlDeleter {
  void operator()(CURL* c) const { curl_easy_cleanup(c); }
};
struct MultiDeleter {
  void operator()(CURLM* m) const { curl_multi_cleanup(m); }
};

// The easy handle in the multi handle for one request; taken out again however the
// request ends, which closes the connection of one that has not ended.
class Attached {
 public:
  Attached(CURLM* multi, CURL* curl) : multi_(multi), curl_(curl) {
    if (curl_multi_add_handle(multi, curl) != CURLM_OK) throw EIdException("Cannot set up the HTTP request");
  }
  ~Attached() { curl_multi_remove_handle(multi_, curl_); }
  Attached(const Attached&) = delete;
  Attached& operator=(const Attached&) = delete;

 private:
  CURLM* multi_;
  CURL* curl_;
};

// Runs one request to its end, or until the caller's stop, the whole GET's
// deadline, the connect limit (until the request goes out) or the deadline of the
// response's start. libcurl keeps its own limits (connecting, low speed) in the
// same loop, and the progress check keeps ours inside libcurl's work. The wait for
// the sockets is woken by a stop, and it never sleeps past a deadline of ours.
GivenUp Perform(CURLM* multi, CURL* curl, Transfer& t, CURLcode& result) {
  Attached attached(multi, curl);
  for (;;) {
    int running = 0;
    if (curl_multi_perform(multi, &running) != CURLM_OK) throw EIdSocketError("The HTTP transfer failed");
    int queued = 0;
    while (CURLMsg* msg = curl_multi_info_read(multi, &queued)) {
      if (msg->msg == CURLMSG_DONE && msg->easy_handle == curl) {
        result = msg->data.result;
        return t.abortedFor;
      }
    }
    const auto now = Clock::now();
    if (const GivenUp due = t.Due(now); due != GivenUp::No) return due;
    // Waking once a second at least keeps the response-start deadline in sight
    // when the request goes out during the wait.
    auto wait = std::chrono::milliseconds(1000);
    for (const auto& by : {t.deadline, t.NextStep()})
      if (by) wait = std::min(wait, std::chrono::ceil<std::chrono::milliseconds>(*by - now));
    if (curl_multi_poll(multi, nullptr, 0, static_cast<int>(std::max<std::int64_t>(wait.count(), 1)), nullptr) !=
        CURLM_OK)
      throw EIdSocketError("The HTTP transfer failed");
  }
}

template <class T>
void Set(CURL* curl, CURLoption option, T value) {
  if (curl_easy_setopt(curl, option, value) != CURLE_OK) throw EIdException("Cannot set up the HTTP request");
}

}  // namespace

std::string EncodeUrl(const std::string& url) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(url.size());
  for (const char ch : url) {
    const auto c = static_cast<unsigned char>(ch);
    const bool unsafe = c <= 0x20 || c >= 0x7F || c == '"' || c == '<' || c == '>' || c == '^' || c == '`' ||
                        c == '{' || c == '|' || c == '}';
    if (unsafe) {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 0xF];
    } else {
      out += ch;
    }
  }
  return out;
}

void Get(const std::string& url, bool tls, BodySink& sink, std::int64_t maxBytes, std::stop_token stop,
         Deadline deadline) {
  InitCurlOnce();
  std::optional<std::string> caFile;
  TransferLimits limits;
  {
    std::lock_guard lock(g_hooks_mutex);
    caFile = g_ca_file;
    if (g_limits) limits = *g_limits;
  }
  std::unique_ptr<CURL, CurlDeleter> handle(curl_easy_init());
  std::unique_ptr<CURLM, MultiDeleter> multiHandle(curl_multi_init());
  if (!handle || !multiHandle) throw EIdException("Cannot set up the HTTP request");
  CURL* curl = handle.get();
  CURLM* multi = multiHandle.get();
  Transfer transfer{curl, sink, std::max<std::int64_t>(maxBytes, 0), stop, deadline, limits};
  char error[CURL_ERROR_SIZE] = {};

  // Redirects are followed here rather than by libcurl, which reads a redirect's
  // body without handing it to any callback, so no bound could see it: each
  // response is a transfer of its own, and its body goes through WriteBody. The
  // multi handle keeps the connection from one to the next.
  Set(curl, CURLOPT_FOLLOWLOCATION, 0L);
  Set(curl, CURLOPT_NOSIGNAL, 1L);
  Set(curl, CURLOPT_FAILONERROR, 1L);
  Set(curl, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(limits.connectTimeout.count()));
  // A name lookup runs on a thread of libcurl's, which libcurl would otherwise wait
  // for when the request is given up, however long the system's resolver stalls:
  // the thread is left to end on its own instead, and frees its own data then.
  Set(curl, CURLOPT_QUICK_EXIT, 1L);
  Set(curl, CURLOPT_LOW_SPEED_LIMIT, limits.lowSpeedBytesPerSecond);
  Set(curl, CURLOPT_LOW_SPEED_TIME, static_cast<long>(limits.lowSpeedTime.count()));
  Set(curl, CURLOPT_SSL_VERIFYPEER, 1L);
  Set(curl, CURLOPT_SSL_VERIFYHOST, 2L);
  if (caFile) Set(curl, CURLOPT_CAINFO, caFile->c_str());
  Set(curl, CURLOPT_ERRORBUFFER, error);
  Set(curl, CURLOPT_BUFFERSIZE, 256L * 1024);
  Set(curl, CURLOPT_WRITEFUNCTION, &WriteBody);
  Set(curl, CURLOPT_WRITEDATA, static_cast<void*>(&transfer));
  Set(curl, CURLOPT_HEADERFUNCTION, &ReadHeader);
  Set(curl, CURLOPT_HEADERDATA, static_cast<void*>(&transfer));
  Set(curl, CURLOPT_PREREQFUNCTION, &RequestGoesOut);
  Set(curl, CURLOPT_PREREQDATA, static_cast<void*>(&transfer));
  Set(curl, CURLOPT_XFERINFOFUNCTION, &CheckProgress);
  Set(curl, CURLOPT_XFERINFODATA, static_cast<void*>(&transfer));
  Set(curl, CURLOPT_NOPROGRESS, 0L);
  // A proxy's answer to a tunnel request is not the server's response.
  Set(curl, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  // A stop wakes the wait for the sockets at once.
  const std::stop_callback wake(stop, [multi] { curl_multi_wakeup(multi); });

  std::string next = EncodeUrl(url);
  for (long redirects = 0;; ++redirects) {
    Set(curl, CURLOPT_URL, next.c_str());
    // Without tls only plain HTTP; with it, the template's URL may be either, and a
    // redirect never leaves TLS.
    Set(curl, CURLOPT_PROTOCOLS_STR, !tls ? "http" : redirects == 0 ? "http,https" : "https");
    transfer.Reset();
    error[0] = '\0';

    CURLcode rc = CURLE_OK;
    switch (Perform(multi, curl, transfer, rc)) {
      case GivenUp::Stopped:
        throw EIdException("The transfer was stopped");
      case GivenUp::Deadline:
        throw EIdException("The transfer took too long");
      case GivenUp::NotConnected:
        throw EIdSocketError("No connection was made within " + std::to_string(limits.connectTimeout.count()) +
                             " ms");
      case GivenUp::Unanswered:
        throw EIdSocketError("The server did not start its response in time");
      case GivenUp::No:
        break;
    }
    if (transfer.sinkError) std::rethrow_exception(transfer.sinkError);
    if (transfer.headersTooLarge)
      throw EIdException("The response's header lines exceed " + std::to_string(kMaxHeaderBytes) + " bytes");
    if (transfer.refusedStatus != 0) throw EIdException("HTTP status " + std::to_string(transfer.refusedStatus));
    if (transfer.refusedCoding) throw EIdException("The response uses a transfer coding that was not asked for");
    if (transfer.tooLarge)
      throw EBodyTooLarge("The file is larger than " + std::to_string(transfer.maxBytes) + " bytes");
    if (rc != CURLE_OK) throw EIdSocketError(error[0] ? std::string(error) : std::string(curl_easy_strerror(rc)));
    // libcurl takes a connection that closes inside the headers for an empty response.
    if (!transfer.headersEnded) throw EIdSocketError("The response ended before its headers");
    const long status = ResponseCode(curl);
    if (Successful(status)) return;
    char* location = nullptr;
    if (!Redirect(curl, status) || curl_easy_getinfo(curl, CURLINFO_REDIRECT_URL, &location) != CURLE_OK ||
        location == nullptr)
      throw EIdException("HTTP status " + std::to_string(status));
    if (redirects == limits.maxRedirects)
      throw EIdException("More than " + std::to_string(limits.maxRedirects) + " redirects");
    next = EncodeUrl(location);
  }
}

void StringSink::Announced(std::int64_t length) {
  try {
    body_.reserve(static_cast<std::size_t>(length));
  } catch (const std::bad_alloc&) {
    throw EIdException("Not enough memory for the downloaded file");
  }
}

void StringSink::Write(std::string_view bytes) {
  try {
    body_.append(bytes);
  } catch (const std::bad_alloc&) {
    throw EIdException("Not enough memory for the downloaded file");
  }
}

std::string Get(const std::string& url, bool tls, std::int64_t maxBytes, std::stop_token stop, Deadline deadline) {
  StringSink sink;
  Get(url, tls, sink, maxBytes, std::move(stop), deadline);
  return sink.Take();
}

void SetCaFileForTesting(std::optional<std::string> caFile) {
  std::lock_guard lock(g_hooks_mutex);
  g_ca_file = std::move(caFile);
}

void SetTransferLimitsForTesting(std::optional<TransferLimits> limits) {
  std::lock_guard lock(g_hooks_mutex);
  g_limits = limits;
}

}  // namespace ruv::http
