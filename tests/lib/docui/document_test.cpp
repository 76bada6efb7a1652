// Documents: loading, refusal of bad markup with its position, the element
// tree and its lookups, attributes and classes, and inner RML read back
// exactly as it was written or set.
#include "docui_test_support.h"

#include "TempDir.h"

namespace docui::test {
namespace {

using DocumentTest = DocuiTest;

const char* kMainDocument = R"(<rml>
<head>
  <title>Kivra board</title>
  <link type="text/rcss" href="kivra.rcss"/>
  <style>
    body { width: 100%; }
  </style>
</head>
<body id="game_window" class="main">
  <game id="game"></game>
  <div id="panel" class="panel left">
    <span id="lblKomi" class="label">Komi: 6.5</span>
    <button id="cmdPass" class="command toggle_pass" onclick="pass">Pass</button>
  </div>
  <div id="templateKomi" class="template">Komi: %.1f</div>
  <div class="label" id="second">x</div>
</body>
</rml>
)";

TEST_F(DocumentTest, LoadsTheTreeHiddenWithTitleSheetsAndIds) {
    kivra::test::TempDir dir;
    std::string path = dir.write("gui/kivra.rml", kMainDocument);
    ElementDocument* document = context->LoadDocument(path);
    ASSERT_NE(document, nullptr) << system.Dump();

    EXPECT_EQ(document->GetId(), "game_window");
    EXPECT_EQ(document->GetTagName(), "body");
    EXPECT_TRUE(document->IsClassSet("main"));
    EXPECT_FALSE(document->IsVisible());
    EXPECT_EQ(document->GetTitle(), "Kivra board");
    EXPECT_EQ(document->GetSourceURL(), path);
    EXPECT_EQ(document->GetOwnerDocument(), document);
    EXPECT_EQ(document->GetContext(), context);

    // Linked and inline sheets share one list in document order. The assertion has to stop the
    // test on a wrong size, because the checks below index both entries.
    ASSERT_EQ(document->GetStyleSheetSources().size(), 2u);
    // The href is resolved against the directory of the document, not the working directory:
    // kivra.rcss beside gui/kivra.rml becomes gui/kivra.rcss under the temporary directory.
    EXPECT_EQ(document->GetStyleSheetSources()[0].path, dir.file("gui/kivra.rcss"));
    EXPECT_EQ(document->GetStyleSheetSources()[0].line, 4);
    // An inline sheet has no file of its own, so its path is empty and its source is carried in
    // the text field.
    EXPECT_TRUE(document->GetStyleSheetSources()[1].path.empty());
    EXPECT_NE(document->GetStyleSheetSources()[1].text.find("body { width: 100%; }"), std::string::npos);
    EXPECT_EQ(document->GetStyleSheetSources()[1].line, 5);

    // White space between tags makes no text nodes.
    EXPECT_EQ(document->GetNumChildren(), 4);
    Element* panel = document->GetElementById("panel");
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->GetNumChildren(), 2);
    EXPECT_EQ(panel->GetParentNode(), document);
    EXPECT_EQ(panel->GetChild(1)->GetId(), "cmdPass");
    EXPECT_EQ(panel->GetChild(1)->GetPreviousSibling()->GetId(), "lblKomi");
    EXPECT_EQ(document->GetElementById("game")->GetTagName(), "game");
    EXPECT_EQ(document->GetElementById("lblKomi")->GetTextContent(), "Komi: 6.5");
    EXPECT_EQ(document->GetElementById("cmdPass")->GetOwnerDocument(), document);

    ElementList labels;
    // Matches come in document order at whatever depth they sit: lblKomi, nested in the panel,
    // comes before second, a later child of the body. The class is found within a longer list as
    // well as alone.
    document->GetElementsByClassName(labels, "label");
    ASSERT_EQ(labels.size(), 2u);
    EXPECT_EQ(labels[0]->GetId(), "lblKomi");
    EXPECT_EQ(labels[1]->GetId(), "second");
    ElementList divs;
    document->GetElementsByTagName(divs, "div");
    EXPECT_EQ(divs.size(), 3u);

    // By body id and by file name.
    EXPECT_EQ(context->GetDocument("game_window"), document);
    EXPECT_EQ(context->GetDocument("kivra"), document);
    EXPECT_EQ(context->GetDocument("nothing"), nullptr);
    EXPECT_EQ(context->GetNumDocuments(), 1);
    EXPECT_EQ(context->GetDocument(0), document);

    // The parsed onclick attribute went through the instancer.
    ASSERT_EQ(instancer.instanced.size(), 1u);
    // Each entry pairs the attribute's value with the tag name of the element that carried it.
    EXPECT_EQ(instancer.instanced[0].first, "pass");
    EXPECT_EQ(instancer.instanced[0].second, "button");
}

// One refused input with what the log has to contain. Line and column count from 1, and reason is
// matched as a part of the message, so the full wording is free to change around it.
struct BadDocument {
    const char* name;
    std::string text;
    int line;
    int column;
    const char* reason;
};

// `depth` <div> elements each inside the one before.
std::string nestedDivs(int depth) {
    std::string text;
    for (int i = 0; i < depth; ++i) text += "<div>";
    // The closing tags balance the opening ones, so depth is the sole fault in the generated text.
    for (int i = 0; i < depth; ++i) text += "</div>";
    return text;
}

TEST_F(DocumentTest, RefusesBadDocumentsNamingFileLineAndColumn) {
    // Columns follow from the text. An opening div tag takes 5 characters, so 128 of them fill
    // columns 1 to 640 and the 129th, the first one too deep, starts at 641. With the 4 characters
    // of the empty p element in front, it starts at 645. For a wrong closing tag the column is
    // that of the name after the slash: in the mismatched case the bracket is at 7 and the name at
    // 9.
    const BadDocument cases[] = {
        {"nesting that would overflow the stack", "<rml>\n<body>\n" + nestedDivs(100000) + "</body></rml>", 3,
         641, "elements nested more than 128 deep"},
        {"one level past the limit", "<rml><body>\n<p/>" + nestedDivs(129) + "</body></rml>", 2, 645,
         "nested more than 128 deep"},
        {"mismatched tag", "<rml>\n<body>\n  <p>x</q>\n</body></rml>", 3, 9, "mismatch"},
        {"unclosed element", "<rml>\n<body>\n<div>\n</body>\n</rml>", 4, 3, ""},
        {"bad attribute", "<rml><body>\n<div id=x></div></body></rml>", 2, 9, ""},
        {"wrong root", "<html>\n<body></body></html>", 1, 1, "<rml>"},
        {"no body", "<rml>\n<head></head>\n</rml>", 1, 1, "no <body>"},
        {"stray element", "<rml>\n<body></body>\n  <div/>\n</rml>", 3, 3, "unexpected <div>"},
        {"second body", "<rml><body></body>\n<body></body></rml>", 2, 1, "unexpected <body>"},
        {"text outside", "<rml>\nhello<body></body></rml>", 2, 1, "text outside"},
    };
    kivra::test::TempDir dir;
    for (const BadDocument& c : cases) {
        SCOPED_TRACE(c.name);
        // Messages pile up in the shared system object, so without this clear a position or reason
        // logged for an earlier case could satisfy a later one.
        system.messages.clear();
        // The pointer difference is the index of the case, which gives each input its own file
        // name and lets the path check tell them apart.
        std::string path = dir.write(std::string("bad_") + std::to_string(&c - cases) + ".rml", c.text);
        EXPECT_EQ(context->LoadDocument(path), nullptr);
        std::string position = "line " + std::to_string(c.line) + ", column " + std::to_string(c.column);
        EXPECT_TRUE(system.Logged(Log::LT_ERROR, path)) << system.Dump();
        EXPECT_TRUE(system.Logged(Log::LT_ERROR, position)) << system.Dump();
        EXPECT_TRUE(system.Logged(Log::LT_ERROR, c.reason)) << system.Dump();
    }
    // A refused document must leave nothing registered in the context, even where the fault comes
    // after part of the markup was already read.
    EXPECT_EQ(context->GetNumDocuments(), 0);
    EXPECT_TRUE(instancer.instanced.empty());
}

TEST_F(DocumentTest, NestingUpToTheLimitBuildsAndInnerRmlCannotGoPastIt) {
    std::string inner = "<div id=\"deep\"/>";
    // Each pass wraps the text once more, so 127 divs surround the innermost one and 128 elements
    // are nested below the body.
    for (int i = 0; i < 127; ++i) inner = "<div>" + inner + "</div>";
    // The argument to Load begins inside the body's opening tag, which is why it starts with the
    // closing bracket here and with an id attribute in other tests.
    ElementDocument* document = Load(">" + inner);
    ASSERT_NE(document, nullptr) << system.Dump();
    Element* deep = document->GetElementById("deep");
    ASSERT_NE(deep, nullptr);
    // The document is level 0 and the body's children level 1: "deep" is at the limit.
    deep->SetInnerRML("<span>x</span>");
    EXPECT_TRUE(system.Logged(Log::LT_ERROR, "nested more than 128 deep")) << system.Dump();
    // The position counts within the string passed to SetInnerRML, not within the loaded file; the
    // span that is too deep opens that string.
    EXPECT_TRUE(system.Logged(Log::LT_ERROR, "line 1, column 1")) << system.Dump();
    EXPECT_EQ(deep->GetNumChildren(), 1);  // the markup kept as plain text
    EXPECT_EQ(deep->GetTextContent(), "<span>x</span>");
    system.messages.clear();
    // The parent is at level 127, so its new span lands at level 128 and is accepted. This
    // replaces the element that deep points to, so that pointer must not be used from here on.
    deep->GetParentNode()->SetInnerRML("<span>fits</span>");
    EXPECT_FALSE(system.Logged(Log::LT_ERROR, "")) << system.Dump();
}

TEST_F(DocumentTest, MissingFileIsRefusedWithItsPath) {
    // A file that cannot be read is reported like bad markup: a null result plus an error in the
    // log, here with the path as the detail to look for.
    EXPECT_EQ(context->LoadDocument("/no/such/dir/x.rml"), nullptr);
    EXPECT_TRUE(system.Logged(Log::LT_ERROR, "/no/such/dir/x.rml")) << system.Dump();
}

TEST_F(DocumentTest, InnerRmlReadsBackExactlyAsWritten) {
    // Single quotes, a comment, a self-closed tag and a CDATA section are spellings that the
    // element tree alone would not preserve. Getting them back unchanged means the source text is
    // returned rather than markup rebuilt from the tree.
    const char* inner =
        "\n  <p class='a'>x &amp; y &lt;z&gt; &quot;q&quot;</p><!-- note --><br/>\n  tail &nbsp;end "
        "<![CDATA[<raw>]]>\n";
    ElementDocument* document = Load(std::string(" id=\"doc\"><div id=\"box\">") + inner +
                                     "</div><div id=\"empty\"></div><div id=\"closed\"/>");
    ASSERT_NE(document, nullptr) << system.Dump();
    Element* box = document->GetElementById("box");
    EXPECT_EQ(box->GetInnerRML(), inner);
    EXPECT_EQ(document->GetElementById("empty")->GetInnerRML(), "");
    EXPECT_EQ(document->GetElementById("closed")->GetInnerRML(), "");
    // The text itself is decoded.
    EXPECT_EQ(box->GetChild(0)->GetTextContent(), "x & y <z> \"q\"");
    // The entity decodes to the two bytes C2 A0, and the CDATA content appears as literal text.
    // The literal is split after A0 because the e of "end" is a hex digit and would otherwise be
    // read as part of the escape.
    EXPECT_NE(box->GetTextContent().find("tail \xC2\xA0"
                                         "end <raw>"),
              std::string::npos);
    // The document's own inner RML is its body's content.
    EXPECT_NE(document->GetInnerRML().find(inner), std::string::npos);
}

TEST_F(DocumentTest, SetInnerRmlRoundTripsExactly) {
    ElementDocument* document = Load(R"( id="doc"><div id="target"/>)");
    Element* target = document->GetElementById("target");
    const std::string cases[] = {
        "plain text",
        "Komi: %.1f",
        "White: %d",
        "a &amp; b &lt;c&gt; &quot;d&quot;",
        "  leading and trailing  ",
        "<span class=\"x\">one</span> <b>two</b>",
        "<div class=\"row\"><span>%s</span></div>\n<div>second</div>",
        "line\nfeeds\n\n%MSG%",
        "",
    };
    // The same target takes each string in turn, so a case also checks that the content of the one
    // before is fully replaced. Percent placeholders have to pass through unformatted.
    for (const std::string& rml : cases) {
        target->SetInnerRML(rml);
        EXPECT_EQ(target->GetInnerRML(), rml);
    }
    target->SetInnerRML("<span id=\"inner\">a &lt; b</span>");
    ASSERT_NE(document->GetElementById("inner"), nullptr);
    EXPECT_EQ(document->GetElementById("inner")->GetTextContent(), "a < b");
}

TEST_F(DocumentTest, InnerRmlIsRebuiltAfterTheTreeChanges) {
    ElementDocument* document = Load(R"( id="doc"><div id="box"><span id="s">a &amp; b</span>  </div>)");
    Element* box = document->GetElementById("box");
    // Changing a descendant makes the stored source of the box outdated, so the next read has to
    // be written from the tree.
    document->GetElementById("s")->SetClass("selected", true);
    // The rebuilt text puts the new class after the existing id and escapes the ampersand again.
    // The two blanks after the span are gone, since white space between tags has no node to be
    // written from.
    EXPECT_EQ(box->GetInnerRML(), "<span id=\"s\" class=\"selected\">a &amp; b</span>");

    ElementPtr row = document->CreateElement("div");
    row->SetAttribute("data-index", 3);
    // A text node takes raw text, not markup; the bracket is escaped when the tree is written out.
    row->AppendChild(document->CreateTextNode("x<y"));
    // Ownership passes to the box, so row must not be used after the move.
    box->AppendChild(std::move(row));
    EXPECT_EQ(box->GetInnerRML(),
              "<span id=\"s\" class=\"selected\">a &amp; b</span><div data-index=\"3\">x&lt;y</div>");

    // Removal hands ownership back, which keeps the element alive while it has neither parent nor
    // document. Removing it a second time returns null because it is no longer a child.
    ElementPtr removed = box->RemoveChild(document->GetElementById("s"));
    ASSERT_NE(removed, nullptr);
    EXPECT_EQ(removed->GetParentNode(), nullptr);
    EXPECT_EQ(removed->GetOwnerDocument(), nullptr);
    EXPECT_EQ(box->GetInnerRML(), "<div data-index=\"3\">x&lt;y</div>");
    EXPECT_EQ(box->RemoveChild(removed.get()), nullptr);
}

TEST_F(DocumentTest, SettingTheSameInnerRmlChangesNothing) {
    ElementDocument* document =
        Load(R"( id="doc"><div id="msg"><button onclick="prompt_yes">Yes</button></div>)");
    Element* msg = document->GetElementById("msg");
    Element* button = msg->GetChild(0);
    // Loading marks the tree dirty, so the flags are cleared first to let the later check see just
    // the effect of SetInnerRML.
    document->ClearDirty();
    EXPECT_EQ(instancer.live, 1);

    // Equal markup must leave the tree alone: the button keeps its address, and its listener is
    // neither deleted nor made again. Rebuilding would raise the count of instanced listeners to
    // 2.
    msg->SetInnerRML(msg->GetInnerRML());
    EXPECT_EQ(msg->GetChild(0), button);
    EXPECT_FALSE(document->IsSubtreeDirty());
    EXPECT_EQ(instancer.live, 1);
    EXPECT_EQ(instancer.instanced.size(), 1u);

    // Different markup destroys the button and with it the listener, so live drops from 1 to 0 and
    // the button pointer is dead afterwards.
    msg->SetInnerRML("other");
    EXPECT_TRUE(document->IsSubtreeDirty());
    EXPECT_TRUE(msg->GetDirtyFlags() & Element::kDirtyLayout);
    EXPECT_EQ(instancer.live, 0);
}

TEST_F(DocumentTest, BadInnerRmlIsLoggedWithPositionAndKeptAsText) {
    ElementDocument* document = Load(R"( id="doc"><div id="msg"/>)");
    Element* msg = document->GetElementById("msg");
    // In the second line the opening tag fills columns 1 to 3, the word 4 to 7, and the bracket
    // and slash 8 and 9, so the mismatched name is at column 10.
    const std::string bad = "first line\n<b>bold</i>";
    msg->SetInnerRML(bad);
    EXPECT_TRUE(system.Logged(Log::LT_ERROR, "id=\"msg\"")) << system.Dump();
    EXPECT_TRUE(system.Logged(Log::LT_ERROR, "line 2, column 10")) << system.Dump();
    // The refused markup reads back as it was given, without escaping, although it is held as
    // text.
    EXPECT_EQ(msg->GetInnerRML(), bad);
    EXPECT_EQ(msg->GetTextContent(), bad);
}

TEST_F(DocumentTest, AttributesClassesAndIdsStayInStep) {
    ElementDocument* document = Load(R"( id="doc"><div id="a" class="one  two" data-index="7"/>)");
    Element* a = document->GetElementById("a");
    EXPECT_TRUE(a->IsClassSet("one"));
    EXPECT_TRUE(a->IsClassSet("two"));
    EXPECT_EQ(a->GetAttribute<int>("data-index", -1), 7);
    EXPECT_EQ(a->GetAttribute<String>("missing", "fallback"), "fallback");
    EXPECT_EQ(a->GetAttribute("data-index", ""), "7");

    // The class attribute is rewritten from the class list: the double blank of the source
    // disappears, and adding selected twice leaves one entry.
    a->SetClass("two", false);
    a->SetClass("selected", true);
    a->SetClass("selected", true);
    EXPECT_EQ(a->GetAttribute<String>("class", ""), "one selected");
    EXPECT_EQ(a->GetClassNames(), "one selected");
    // Setting the attribute replaces the whole list, so classes added through SetClass are dropped
    // too.
    a->SetAttribute("class", "x y");
    EXPECT_FALSE(a->IsClassSet("one"));
    EXPECT_TRUE(a->IsClassSet("y"));

    a->SetId("renamed");
    // Lookup by id has to follow the change at once: the new id finds the element and the old one
    // finds nothing.
    EXPECT_EQ(document->GetElementById("renamed"), a);
    EXPECT_EQ(document->GetElementById("a"), nullptr);

    a->SetAttribute("checked", "");
    EXPECT_TRUE(a->HasAttribute("checked"));
    a->RemoveAttribute("checked");
    EXPECT_FALSE(a->HasAttribute("checked"));

    // The leading colon is optional, both when setting and when asking.
    a->SetPseudoClass(":hover", true);
    EXPECT_TRUE(a->IsPseudoClassSet("hover"));
    EXPECT_TRUE(a->IsPseudoClassSet(":hover"));
    std::string value;
    EXPECT_TRUE(a->GetAttributeForStyle("data-index", value));
    EXPECT_EQ(value, "7");
}

TEST_F(DocumentTest, ElementsCanBeBuiltInsertedAndReplacedByCode) {
    ElementDocument* document = Load(R"( id="doc"><div id="list"><span id="b"/></div>)");
    Element* list = document->GetElementById("list");
    ElementPtr a = document->CreateElement("span");
    a->SetId("a");
    list->InsertBefore(std::move(a), document->GetElementById("b"));
    ElementPtr c = document->CreateElement("span");
    c->SetId("c");
    // The new element takes the exact place of b, giving the order a, c, and the replaced one
    // comes back to the caller with its ownership.
    ElementPtr old = list->ReplaceChild(std::move(c), document->GetElementById("b"));
    ASSERT_NE(old, nullptr);
    EXPECT_EQ(old->GetId(), "b");
    ASSERT_EQ(list->GetNumChildren(), 2);
    EXPECT_EQ(list->GetChild(0)->GetId(), "a");
    EXPECT_EQ(list->GetChild(1)->GetId(), "c");
    // An index past the end or below zero gives null rather than undefined access.
    EXPECT_EQ(list->GetChild(2), nullptr);
    EXPECT_EQ(list->GetChild(-1), nullptr);
    EXPECT_TRUE(list->Contains(list->GetChild(1)));
    EXPECT_FALSE(list->GetChild(1)->Contains(list));
}

}  // namespace
}  // namespace docui::test
