/*
 * Exercises the XML document layer through its public interfaces: parse failures, entity handling,
 * text rules, binding the document element to a node class, child and attribute lookup, live
 * collections and the lifetime of node objects. Each test starts with Load, which makes a fresh
 * TXMLDocument and parses bytes into it. GetDocBinding then turns the document element into a
 * THost (or TCountedHost), whose AfterConstruction registers "item" children as TItem and creates
 * the TItems collection that later checks read through. The static counters IHost::constructed and
 * TCountedItem::live are shared by all tests: the first is reset before it is checked, and the
 * second must be back at zero when each lifetime case begins.
 */
#include "TestSupport.h"
#include "ruv/platform/XMLDoc.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

namespace ruv::xml {
namespace {

// Parse errors are not caught here, so an EDOMParseError reaches the caller, which ParseError and
// the EXPECT_THROW checks rely on.
IXMLDocumentPtr Load(const std::string& bytes) {
  auto doc = TXMLDocument::Create();
  doc->LoadFromXML(bytes);
  return doc;
}

// Returns the EDOMParseError message, or the marker "<parsed>" when the load succeeds; any other
// exception type escapes and fails the test.
std::string ParseError(const std::string& bytes) {
  try {
    Load(bytes);
  } catch (const EDOMParseError& e) {
    return e.Message();
  }
  return "<parsed>";
}

using ruv::testing::MessageOf;

TEST(XmlParse, FailureNamesReasonLineAndTheLinesFirst40Characters) {
  // 5 + 60 + 4 = 69 characters, with </c> closing <b>; the line is long enough to show that only
  // its first 40 characters are quoted.
  const std::string longLine = "  <b>" + std::string(60, 'x') + "</c>";
  const std::string message = ParseError("<a>\n<ok/>\n" + longLine + "\n</a>");
  // The message is a reason line, then "Line: N", then the excerpt; everything from the first
  // newline on is compared exactly, so nothing may follow the 40 characters.
  const auto first = message.find('\n');
  ASSERT_NE(first, std::string::npos) << message;
  EXPECT_NE(message.substr(0, first).find("mismatch"), std::string::npos) << message;
  // For this input the excerpt is "  <b>" followed by 35 x's.
  EXPECT_EQ(message.substr(first), "\nLine: 3\n" + longLine.substr(0, 40));
}

TEST(XmlParse, BadAndHostileInputsFailCleanly) {
  std::string deep;
  // 400 nested elements; the case passes only if the parser refuses this depth.
  for (int i = 0; i < 400; ++i) deep += "<d>";
  for (int i = 0; i < 400; ++i) deep += "</d>";
  // Each entity repeats the one before it ten times: a is 10 characters, b 100, and so on up to i
  // at 10^9, so the root's ten &i; would expand to 10^10 characters.
  const char* laughs =
      "<?xml version=\"1.0\"?>\n<!DOCTYPE r [\n <!ENTITY a \"aaaaaaaaaa\">\n"
      " <!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;&a;&a;\">\n <!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;&b;&b;\">\n"
      " <!ENTITY d \"&c;&c;&c;&c;&c;&c;&c;&c;&c;&c;\">\n <!ENTITY e \"&d;&d;&d;&d;&d;&d;&d;&d;&d;&d;\">\n"
      " <!ENTITY f \"&e;&e;&e;&e;&e;&e;&e;&e;&e;&e;\">\n <!ENTITY g \"&f;&f;&f;&f;&f;&f;&f;&f;&f;&f;\">\n"
      " <!ENTITY h \"&g;&g;&g;&g;&g;&g;&g;&g;&g;&g;\">\n <!ENTITY i \"&h;&h;&h;&h;&h;&h;&h;&h;&h;&h;\">\n"
      "]>\n<r>&i;&i;&i;&i;&i;&i;&i;&i;&i;&i;</r>";
  const struct {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"empty", ""},
      {"html", "<html><body><br><p>Strona</p></body></html>"},
      {"two roots", "<a/><b/>"},
      {"unclosed", "<a><b>"},
      {"deep nesting", deep},
      {"billion laughs", laughs},
      {"undeclared prefix", "<p:a/>"},
  };
  for (const auto& c : cases) {
    const std::string m = ParseError(c.bytes);
    EXPECT_NE(m, "<parsed>") << c.what;
    // Every refusal, including empty input, must carry a "Line: " part, not only the mismatch
    // failures.
    EXPECT_NE(m.find("\nLine: "), std::string::npos) << c.what << ": " << m;
  }
}

TEST(XmlParse, ExternalEntitiesAndDtdsAreNeverLoaded) {
  // A local file whose content would show up in the tree if the entity were
  // loaded, and an external DTD on an address that must not be contacted.
  const std::string secret = ::testing::TempDir() + "/ruv_xml_secret.txt";
  {
    FILE* f = std::fopen(secret.c_str(), "w");
    ASSERT_NE(f, nullptr);
    std::fputs("TOP-SECRET", f);
    std::fclose(f);
  }
  // A general external entity, an external DTD, and a parameter entity that names the local file;
  // each is expected either to be refused or to leave its content out of the tree.
  const std::string inputs[] = {
      "<!DOCTYPE r [<!ENTITY x SYSTEM \"file://" + secret + "\">]>\n<r><a>&x;</a></r>",
      "<!DOCTYPE r SYSTEM \"http://192.0.2.1/r.dtd\">\n<r><a>ok</a></r>",
      "<!DOCTYPE r [<!ENTITY % p SYSTEM \"file://" + secret + "\"> %p;]>\n<r/>",
  };
  for (const auto& input : inputs) {
    // EDOMParseError counts as a pass; any other exception type fails the test.
    try {
      auto doc = Load(input);
      EXPECT_EQ(doc->XML().find("TOP-SECRET"), std::string::npos) << input;
    } catch (const EDOMParseError&) {
      // refusing the document is as good as ignoring the entity
    }
  }
  std::remove(secret.c_str());
}

TEST(XmlParse, InternalEntitiesAndCharacterReferencesBecomeText) {
  // The internal entity expands to its replacement text, &#x17C; is the character reference for
  // 'ż', and &amp; and &lt; become & and <.
  auto doc = Load("<!DOCTYPE r [<!ENTITY who \"świat\">]><r><a>witaj &who; &#x17C;&amp;&lt;</a></r>");
  EXPECT_EQ(doc->DocumentElement()->ChildNode("a")->Text(), "witaj świat ż&<");
}

TEST(XmlParse, DecodedTextIsReadAsUtf8WhateverItsDeclarationSays) {
  const std::string body = "<r><a>Zażółć gęślą jaźń</a></r>";
  // LoadFromText ignores the declared encoding, so the same UTF-8 body must come out unchanged
  // under every prolog, including one that claims UTF-16.
  for (const std::string prolog : {"", "<?xml version=\"1.0\"?>", "<?xml version=\"1.0\" encoding=\"windows-1250\"?>",
                                   "<?xml version=\"1.0\" encoding=\"UTF-16\"?>", "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"ISO-8859-2\"?>"}) {
    auto doc = TXMLDocument::Create();
    doc->LoadFromText(prolog + "\r\n" + body);
    EXPECT_EQ(doc->DocumentElement()->ChildNode("a")->Text(), "Zażółć gęślą jaźń") << prolog;
  }
  auto doc = TXMLDocument::Create();
  doc->LoadFromText("<r><a>old</a></r>");
  // Windows-1250 bytes are no UTF-8: refused, and the content stays.
  EXPECT_THROW(doc->LoadFromText("<?xml version=\"1.0\" encoding=\"windows-1250\"?><r><a>\xBF\xF3\xB3w</a></r>"),
               EDOMParseError);
  // A refused load leaves the earlier tree in place.
  EXPECT_EQ(doc->DocumentElement()->ChildNode("a")->Text(), "old");
}

// Each content is wrapped in <r> and read back through its <a> element; a null text means Text
// must throw.
TEST(XmlText, TextRules) {
  const struct {
    const char* content;
    const char* text;  // nullptr: fails
  } cases[] = {
      {"<a/>", ""},
      {"<a></a>", ""},
      {"<a>   \n\t </a>", ""},  // whitespace-only text is not kept
      {"<a> x y </a>", " x y "},
      {"<a><![CDATA[ <b>&amp; ]]></a>", " <b>&amp; "},
      {"<a><![CDATA[  ]]></a>", "  "},  // CDATA stays even when blank
      {"<a>x<!-- c -->y</a>", nullptr},
      {"<a><b/></a>", nullptr},
      {"<a>x<b/></a>", nullptr},
      {"<a><!-- only a comment --></a>", nullptr},
  };
  for (const auto& c : cases) {
    auto a = Load(std::string("<r>") + c.content + "</r>")->DocumentElement()->ChildNode("a");
    if (c.text) {
      EXPECT_EQ(a->Text(), c.text) << c.content;
      // NodeValue is a null Variant for empty text and a string Variant otherwise, so "<a/>" gives
      // Variant() and not Variant("").
      EXPECT_EQ(a->NodeValue(), *c.text ? Variant(c.text) : Variant()) << c.content;
    } else {
      EXPECT_EQ(MessageOf<EXMLDocError>([&] { a->Text(); }), "Element \"a\" does not contain a single text node")
          << c.content;
    }
  }
}

// An empty element is given exactly one empty text child, so SetNodeValue fills that child rather
// than adding a second one, and ChildCount stays 1.
TEST(XmlText, EmptyElementGetsOneEmptyTextNodeThatLaterWritesFill) {
  auto root = Load("<r><a/></r>")->DocumentElement();
  auto a = root->ChildNode("a");
  EXPECT_EQ(a->Text(), "");
  EXPECT_EQ(a->ChildCount(), 1);
  EXPECT_EQ(a->ChildAt(0)->GetNodeType(), NodeType::Text);
  a->SetNodeValue("v");
  EXPECT_EQ(a->Text(), "v");
  EXPECT_EQ(a->ChildCount(), 1);
  auto mixed = Load("<r><a>x<!--c-->y</a></r>")->DocumentElement()->ChildNode("a");
  // Text split by a comment is not a single text node, so writing the value throws, just as
  // reading it does.
  EXPECT_THROW(mixed->SetNodeValue("z"), EXMLDocError);
}

// A bound class for the tests: registers "item" children as TItem and hosts a
// collection of them.
class IItem : public virtual IXMLNode {};
// Adds nothing to TXMLNode; Supports<IItem> is how the tests tell whether a node object was built
// from the registered class.
class TItem : public TXMLNode, public IItem {};
// Makes the collection's AddItem and InsertItem public so the tests can call them.
class TItems : public TXMLNodeCollectionOf<IItem> {
 public:
  using TXMLNodeCollectionOf<IItem>::AddItem;
  using TXMLNodeCollectionOf<IItem>::InsertItem;
};
class IHost : public virtual IXMLNode {
 public:
  virtual std::shared_ptr<TItems> Items() = 0;
  // Counts AfterConstruction calls across all THost objects; XmlLifetime resets it before checking
  // that a document builds its root only once.
  static inline int constructed = 0;
};
class THost : public TXMLNode, public IHost {
 public:
  std::shared_ptr<TItems> Items() override { return items_; }

 protected:
  // Runs once for each bound THost: item children are then built as TItem, and items_ views the
  // "item" children of this node.
  void AfterConstruction() override {
    ++constructed;
    RegisterChildNode("item", NodeClass<TItem>());
    items_ = CreateCollection<TItems>("item");
  }

 private:
  std::shared_ptr<TItems> items_;
};

// The tag must match exactly while the namespace URI is compared without case, and the prefix
// plays no part.
TEST(XmlBinding, DocumentElementBindsByExactTagAndCaseInsensitiveNamespace) {
  const struct {
    const char* xml;
    bool binds;
  } cases[] = {
      {"<host xmlns=\"urn:Test\"/>", true},
      {"<host xmlns=\"URN:TEST\"/>", true},
      {"<t:host xmlns:t=\"urn:test\"/>", true},
      {"<host/>", false},
      {"<host xmlns=\"urn:other\"/>", false},
      {"<Host xmlns=\"urn:test\"/>", false},
  };
  for (const auto& c : cases) {
    auto doc = Load(c.xml);
    auto root = doc->GetDocBinding("host", NodeClass<THost>(), "urn:test");
    // GetDocBinding returns a node even when the tag or namespace does not match; only that node's
    // interface tells whether it was bound.
    ASSERT_TRUE(root) << c.xml;
    EXPECT_EQ(Supports<IHost>(root), c.binds) << c.xml;
    if (!c.binds) {
      EXPECT_EQ(MessageOf<EXMLDocError>([&] { As<IHost>(root); }), "Interface not supported");
    }
  }
  // As on a null pointer gives null rather than throwing.
  EXPECT_EQ(As<IHost>(nullptr), nullptr);
  // Reaching the document element before binding it does not spoil the binding.
  auto doc = Load("<host xmlns=\"urn:test\"/>");
  // The plain object handed out first does not block the binding requested afterwards.
  EXPECT_FALSE(Supports<IHost>(doc->DocumentElement()));
  EXPECT_TRUE(Supports<IHost>(doc->GetDocBinding("host", NodeClass<THost>(), "urn:test")));
}

TEST(XmlBinding, ChildrenReachedBeforeTheBindingGetTheRegisteredClass) {
  auto doc = Load("<h xmlns=\"urn:test\"><item>a</item><other/><item>b</item></h>");
  auto plainRoot = doc->DocumentElement();
  auto plainFirst = plainRoot->ChildNode("item");
  // Index 2 counts <other/> at 1, so it is the second item element.
  auto plainSecond = plainRoot->ChildAt(2);
  EXPECT_FALSE(Supports<IItem>(plainFirst));
  auto host = As<IHost>(doc->GetDocBinding("h", NodeClass<THost>(), "urn:test"));
  auto items = host->Items();
  ASSERT_EQ(items->Count(), 2);
  EXPECT_EQ(items->Nodes(0)->Text() + items->Nodes(1)->Text(), "ab");
  EXPECT_TRUE(Supports<IItem>(items->Nodes(1)));
  // Every way to the node gives the one bound object now, the old root's too.
  EXPECT_EQ(host->ChildNode("item"), items->Nodes(0));
  // After binding, the old plain root hands out the bound item object for the same node.
  EXPECT_EQ(plainRoot->ChildAt(2), items->Nodes(1));
  EXPECT_FALSE(Supports<IItem>(host->ChildNode("other")));
  // The objects handed out before still view their nodes.
  plainFirst->SetText("A");
  // The plain object obtained earlier writes into the same tree node that the bound item reads.
  EXPECT_EQ(items->Nodes(0)->Text(), "A");
  EXPECT_EQ(plainSecond->Text(), "b");
}

// With no document element yet, GetDocBinding creates one with the given tag and namespace and
// makes it the document element.
TEST(XmlBinding, EmptyDocumentGetsTheBoundElementInItsNamespace) {
  auto doc = TXMLDocument::Create();
  EXPECT_TRUE(doc->IsEmpty());
  EXPECT_EQ(doc->DocumentElement(), nullptr);
  auto root = As<IHost>(doc->GetDocBinding("host", NodeClass<THost>(), "urn:test"));
  EXPECT_EQ(root->NamespaceURI(), "urn:test");
  EXPECT_EQ(root->Items()->Count(), 0);
  EXPECT_EQ(doc->DocumentElement(), root);
  // The namespace is written as a default xmlns, not with a prefix.
  EXPECT_NE(doc->XML().find("<host xmlns=\"urn:test\"/>"), std::string::npos) << doc->XML();
}

TEST(XmlChildren, LookupByNameInTheParentsNamespaceCreatesMissingChildren) {
  auto doc = Load(
      "<t:r xmlns:t=\"urn:test\" xmlns:o=\"urn:other\"><o:a>foreign</o:a><t:a>first</t:a><a xmlns=\"URN:TEST\">"
      "second</a><t:b>prefixed</t:b></t:r>");
  auto root = doc->DocumentElement();
  // ChildNode looks in the parent's namespace, so o:a is passed over, and of the two matches the
  // first in document order ("first") wins.
  EXPECT_EQ(root->ChildNode("a")->Text(), "first");
  EXPECT_EQ(root->ChildNode("t:b")->Text(), "prefixed");  // qualified name
  EXPECT_EQ(root->ChildNode("b"), root->ChildNode("t:b"));  // one object per node
  EXPECT_EQ(root->FindChildNode("o:a"), nullptr);          // other namespace
  EXPECT_EQ(root->FindChildNode("missing"), nullptr);
  // A missing child is created, appended last, and given the parent's prefix and namespace along
  // with an empty text node, so it is written with an end tag rather than self-closed.
  auto created = root->ChildNode("missing");
  EXPECT_EQ(created->NodeName(), "t:missing");
  EXPECT_EQ(created->NamespaceURI(), "urn:test");
  EXPECT_EQ(created->Text(), "");
  EXPECT_EQ(root->ChildNode("missing"), created);
  EXPECT_EQ(root->ChildAt(root->ChildCount() - 1), created);
  EXPECT_NE(doc->XML().find("<t:missing></t:missing>"), std::string::npos) << doc->XML();
  // Without a namespace on the parent, any namespace matches.
  EXPECT_EQ(Load("<r><x:a xmlns:x=\"urn:x\">v</x:a></r>")->DocumentElement()->ChildNode("a")->Text(), "v");
}

TEST(XmlChildren, NodeAutoCreationOff) {
  // With nodeAutoCreate off, lookups of missing children and attribute nodes throw instead of
  // creating them.
  auto doc = TXMLDocument::Create({.nodeAutoCreate = false, .attrNull = false});
  doc->LoadFromXML("<r a=\"1\"/>");
  auto root = doc->DocumentElement();
  EXPECT_EQ(MessageOf<EXMLDocError>([&] { root->ChildNode("c"); }), "Node \"c\" not found");
  EXPECT_THROW(root->AttributeNode("b"), EXMLDocError);
  // With attrNull false, a missing attribute reads as an empty string rather than as the null
  // Variant seen in the next test.
  EXPECT_EQ(root->GetAttribute("b"), Variant(""));
}

TEST(XmlAttributes, ReadCreateSetAndRemove) {
  auto root = Load("<r xmlns:p=\"urn:p\" a=\"1\" p:b=\"2\" e=\"\"/>")->DocumentElement();
  EXPECT_EQ(root->GetAttribute("a"), Variant("1"));
  // A bare local name also finds the prefixed attribute p:b.
  EXPECT_EQ(root->GetAttribute("b"), Variant("2"));  // local name
  EXPECT_EQ(root->GetAttribute("p:b"), Variant("2"));
  EXPECT_EQ(root->GetAttribute("e"), Variant(""));
  EXPECT_EQ(root->GetAttribute("A"), Variant());  // names are case-sensitive
  EXPECT_EQ(MessageOf<EVariantTypeCastError>([&] { VarToStr(root->GetAttribute("x")); }),
            "Could not convert variant of type (Null) into type (String)");
  // The second argument only names the target type in the error message.
  EXPECT_EQ(MessageOf<EVariantTypeCastError>([&] { VarToStr(std::nullopt, "OleStr"); }),
            "Could not convert variant of type (Null) into type (OleStr)");

  // Creates the attribute: its node value is null while GetAttribute already reports "".
  auto x = root->AttributeNode("x");  // added with an empty value
  EXPECT_EQ(x->GetNodeType(), NodeType::Attribute);
  EXPECT_EQ(x->Text(), "");
  EXPECT_EQ(x->NodeValue(), Variant());
  EXPECT_EQ(root->GetAttribute("x"), Variant(""));
  root->SetAttribute("x", "<&\">");
  EXPECT_EQ(x->Text(), "<&\">");  // same node, raw text
  x->SetNodeValue("y");
  EXPECT_EQ(root->GetAttribute("x"), Variant("y"));
  // Setting a null value removes the attribute.
  root->SetAttribute("x", std::nullopt);
  EXPECT_FALSE(root->HasAttribute("x"));
  EXPECT_EQ(root->GetAttribute("x"), Variant());
  x->SetText("detached");  // writing the removed attribute changes nothing in the tree
  EXPECT_EQ(x->Text(), "detached");
  EXPECT_FALSE(root->HasAttribute("x"));
  x.reset();  // the removed attribute's object is released safely
  root->SetAttribute("a", std::nullopt);
  EXPECT_FALSE(root->HasAttribute("a"));
}

// Only "item" children in the host's namespace count, so o:item, the <other/> element, the text
// and the comment are left out.
TEST(XmlCollections, LiveViewInDocumentOrderWithBoundsChecks) {
  auto doc = Load(
      "<h xmlns=\"urn:test\" xmlns:o=\"urn:o\"><item>0</item><other/><o:item>x</o:item>text<item>1</item>"
      "<!--c--><item>2</item></h>");
  auto host = As<IHost>(doc->GetDocBinding("h", NodeClass<THost>(), "urn:test"));
  auto items = host->Items();
  ASSERT_EQ(items->Count(), 3);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(items->Nodes(i)->Text(), std::to_string(i));
  EXPECT_TRUE(Supports<IItem>(items->Nodes(0)));
  // Both negative and too-large indices throw EListError, with the index in the message.
  for (int bad : {-1, 3, 1000}) {
    EXPECT_EQ(MessageOf<EListError>([&] { items->Nodes(bad); }),
              "List index out of bounds (" + std::to_string(bad) + ")");
  }
  items->AddItem()->SetText("3");
  host->AddChild("item")->SetText("4");   // a child added elsewhere is an item at once
  items->InsertItem(0)->SetText("first");  // before every child node
  // The position is a child position: after "first" was inserted at 0, position 2 lies before
  // <other/>, so "mid" becomes item 2 and host->ChildAt(2).
  items->InsertItem(2)->SetText("mid");   // child position 2 counts every kind of node
  std::vector<std::string> texts;
  for (int i = 0; i < items->Count(); ++i) texts.push_back(items->Nodes(i)->Text());
  EXPECT_EQ(texts, (std::vector<std::string>{"first", "0", "mid", "1", "2", "3", "4"}));
  EXPECT_EQ(host->ChildAt(2)->Text(), "mid");
  EXPECT_THROW(items->InsertItem(-2), EListError);
  // One past the child count is rejected; ChildCount() itself would append.
  EXPECT_THROW(items->InsertItem(host->ChildCount() + 1), EListError);

  auto removed = items->Nodes(1);
  // Remove returns the index the item had in the list.
  EXPECT_EQ(items->Remove(removed), 1);
  EXPECT_EQ(removed->Text(), "0");  // still readable after leaving the tree
  items->Delete(0);
  EXPECT_EQ(items->Nodes(0)->Text(), "mid");
  items->Clear();
  EXPECT_EQ(items->Count(), 0);
  // Of the 8 children, Clear removes only the 4 items, leaving other, o:item, the text and the
  // comment.
  EXPECT_EQ(host->ChildCount(), 4);  // other, o:item, text, comment stay
}

TEST(XmlLifetime, NodeObjectsAreBuiltOnceAndOutliveTheirDocument) {
  IHost::constructed = 0;
  std::shared_ptr<IHost> root;
  std::shared_ptr<TItems> items;
  IXMLNodePtr child;
  {
    auto doc = Load("<h xmlns=\"urn:test\"><item>a</item><c>text</c></h>");
    root = As<IHost>(doc->GetDocBinding("h", NodeClass<THost>(), "urn:test"));
    // A second binding and DocumentElement both return the same object, so constructed stays 1.
    EXPECT_EQ(doc->GetDocBinding("h", NodeClass<THost>(), "urn:test"), root);
    EXPECT_EQ(doc->DocumentElement(), root);
    items = root->Items();
    child = root->ChildNode("c");
    EXPECT_EQ(IHost::constructed, 1);
  }
  // The document is gone; what is still referenced keeps working.
  EXPECT_EQ(child->Text(), "text");
  EXPECT_EQ(items->Count(), 1);
  EXPECT_EQ(items->Nodes(0)->Text(), "a");
  // Even with the document gone, a missing child is still created through the root it leaves
  // behind.
  EXPECT_EQ(root->ChildNode("new")->Text(), "");
  root.reset();
  EXPECT_EQ(items->Count(), 1);
  // With its host released, the list still lists its items as their class.
  items->AddItem()->SetText("b");
  ASSERT_EQ(items->Count(), 2);
  EXPECT_TRUE(Supports<IItem>(items->Nodes(0)));
  EXPECT_EQ(items->Nodes(0)->Text() + items->Nodes(1)->Text(), "ab");
  items.reset();
  child.reset();
}

// Node objects that count themselves while they live.
class TCountedItem : public TXMLNode, public IItem {
 public:
  // Each counted item adds itself to live while it exists.
  TCountedItem() { ++live; }
  ~TCountedItem() override { --live; }
  static inline int live = 0;
};
class TCountedHost : public TXMLNode, public IHost {
 public:
  // The host counts in the same tally, so live is 3 with the host and the two items; the x child
  // is a plain node and is not counted.
  TCountedHost() { ++TCountedItem::live; }
  ~TCountedHost() override { --TCountedItem::live; }
  std::shared_ptr<TItems> Items() override { return items_; }

 protected:
  void AfterConstruction() override {
    RegisterChildNode("item", NodeClass<TCountedItem>());
    items_ = CreateCollection<TItems>("item");
  }

 private:
  std::shared_ptr<TItems> items_;
};

// The tree and its node objects go with the last of their holders, whichever
// that is: nothing that the document caches, and nothing a node or a list holds,
// keeps them alive by itself.
TEST(XmlLifetime, ATreeAndItsNodeObjectsGoWithTheirLastHolder) {
  // Each pass keeps one holder, drops the rest, checks that this holder still works, then drops it
  // too and requires live to reach zero.
  enum class Last { kDocument, kRoot, kItem, kList };
  for (const Last last : {Last::kDocument, Last::kRoot, Last::kItem, Last::kList}) {
    SCOPED_TRACE(static_cast<int>(last));
    // Counted objects left over from a previous pass would break this check.
    ASSERT_EQ(TCountedItem::live, 0);
    auto doc = Load("<h xmlns=\"urn:test\"><item>a</item><item>b</item><x>c</x></h>");
    auto root = As<IHost>(doc->GetDocBinding("h", NodeClass<TCountedHost>(), "urn:test"));
    auto items = root->Items();
    auto item = items->Nodes(1);
    EXPECT_EQ(root->ChildNode("x")->Text(), "c");
    EXPECT_EQ(TCountedItem::live, 3);
    if (last != Last::kDocument) doc.reset();
    if (last != Last::kRoot) root.reset();
    if (last != Last::kList) items.reset();
    if (last != Last::kItem) item.reset();
    EXPECT_GT(TCountedItem::live, 0);
    switch (last) {
      case Last::kDocument: EXPECT_EQ(doc->DocumentElement()->ChildNode("item")->Text(), "a"); break;
      case Last::kRoot: EXPECT_EQ(root->Items()->Count(), 2); break;
      case Last::kItem: EXPECT_EQ(item->Text(), "b"); break;
      case Last::kList: EXPECT_EQ(items->Nodes(0)->Text(), "a"); break;
    }
    doc.reset();
    root.reset();
    items.reset();
    item.reset();
    EXPECT_EQ(TCountedItem::live, 0) << "node objects outlived every holder";
  }
}

TEST(XmlLifetime, LoadingAgainReplacesTheContentAndAFailedLoadKeepsIt) {
  auto doc = Load("<r><a>old</a></r>");
  auto oldA = doc->DocumentElement()->ChildNode("a");
  doc->LoadFromXML("<r><a>new</a></r>");
  EXPECT_EQ(doc->DocumentElement()->ChildNode("a")->Text(), "new");
  // The object obtained before the reload still reads the replaced tree.
  EXPECT_EQ(oldA->Text(), "old");
  // The unclosed document is refused, and the content loaded before it remains.
  EXPECT_THROW(doc->LoadFromXML("<r>"), EDOMParseError);
  EXPECT_EQ(doc->DocumentElement()->ChildNode("a")->Text(), "new");
}

}  // namespace
}  // namespace ruv::xml
