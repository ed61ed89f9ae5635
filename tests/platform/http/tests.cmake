ruv_test(test_platform_http
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/HttpTest.cpp
  DEPS ruv_platform_http ruv_test_http ENV "no_proxy=127.0.0.1,localhost")
# Its own program: it replaces the name lookup of the whole process. No name goes
# through a proxy.
ruv_test(test_platform_http_slow_lookup
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/SlowLookupTest.cpp
  DEPS ruv_platform_http ruv_test_http ${CMAKE_DL_LIBS} ENV "no_proxy=*" LABELS tsan)
