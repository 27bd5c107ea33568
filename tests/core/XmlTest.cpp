/*
 * Exercises the XML reader used for version and patch files. DOMDocument::Parse builds a tree of
 * DOMElement nodes under root, returns 0 or -1, and prints its error messages on the standard
 * output. DOMReader then looks elements up by slash-separated paths. A failed parse keeps the part
 * of the tree already built, so later lookups still see it. Each test parses into a fresh
 * DOMReader through ParseInto.
 */
#include <gtest/gtest.h>

#include <string>

#include "HttpDownload/DOMDocument.h"

namespace {

struct Parsed {
    std::int32_t result;
    std::string output;  // what the parser wrote on the standard output
};

// Captures the standard output only around Parse, so each case's messages are compared on their
// own.
Parsed ParseInto(DOMReader& reader, const std::string& text) {
    testing::internal::CaptureStdout();
    const std::int32_t result = reader.document.Parse(text.c_str());
    return {result, testing::internal::GetCapturedStdout()};
}

TEST(Xml, ParseResultsAndMessages) {
    struct Case {
        const char* what;
        const char* text;
        std::int32_t result;
        const char* output;
    } const cases[] = {
        {"complete document", "<?xml version=\"1.0\"?><a><b>x</b></a>", 0, ""},
        {"no declaration", "<a><b/></a>", 0, ""},
        {"no <", "just text", -1, "ERROR: It is not XML Document.\n"},
        {"no < after the declaration", "<?xml version='1.0'?>text", -1, "ERROR: It is not XML Document.\n"},
        {"empty root tag", "<>x</>", -1, "ERROR: There is no tag name int the XML root.\n"},
        {"root tag never closed", "<abc", -1, "ERROR: There is no tag name int the XML root.\n"},
        {"truncated without the root's end", "<patch><file_name>x</file_name>", -1, "ERROR: Root tag nomatch.\n"},
        {"empty-element root", "<a/>", -1, "ERROR: Root tag nomatch.\n"},
        {"ends after a complete tag", "<a>/a<b>", -1, "Error: without a finish tag for <b>.\n"},
        {"ends inside a tag", "<a><b>x</b></a", -1, "Error: Without a finish tag for <a>.\n"},
        {"only white space left", "<a><b>/a</b> \n\t", -1, "Error: Without a finish tag for <a>.\n"},
        {"end tag of another element", "<a><b>x</c></a>", -1, "ERROR: Can't find a end tag for <b>.\n"},
        {"end tag compared untrimmed", "<a><b>x</b ></a>", -1, "ERROR: Can't find a end tag for <b>.\n"},
        {"attribute without a value", "<a><b c></b></a>", -1, ""},
        {"bytes after the last value", "<a><b c=\"1\" d></b></a>", -1, ""},
        {"unclosed quote", "<a><b c=\"1></b></a>", -1, ""},
        {"empty tag inside content", "<a><></a>", -1, ""},
        {"a comment inside an element", "<a><!-- note --></a>", -1, ""},
    };
    // A result of 0 needs the root closed by its own separate end tag at the very end. Errors in
    // attributes, empty tags and comments inside content fail with -1 and print nothing.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        DOMReader reader;
        const Parsed parsed = ParseInto(reader, c.text);
        EXPECT_EQ(parsed.result, c.result);
        EXPECT_EQ(parsed.output, c.output);
    }
}

TEST(Xml, CharacterData) {
    DOMReader reader;
    ASSERT_EQ(ParseInto(reader, "<a>  first <b>\n inner \n</b> later\n<c/></a>").result, 0);
    const DOMElement& a = reader.document.root;
    // The later run replaces the earlier one; leading white space goes, trailing stays.
    ASSERT_TRUE(a.text);
    EXPECT_EQ(*a.text, "later\n");
    ASSERT_EQ(a.children.size(), 2u);
    // For example, <b>'s text "\n inner \n" keeps only "inner \n".
    EXPECT_EQ(*a.children[0]->text, "inner \n");
    // An empty-element tag: no text, no children, no attributes.
    const DOMElement& c = *a.children[1];
    EXPECT_EQ(c.name, "c");
    EXPECT_FALSE(c.text);
    EXPECT_TRUE(c.children.empty());
    EXPECT_TRUE(c.attributes.empty());
}

TEST(Xml, TreeLinks) {
    DOMReader reader;
    ASSERT_EQ(ParseInto(reader, "<r><x/><y><z/></y><x/></r>").result, 0);
    const DOMElement& r = reader.document.root;
    ASSERT_EQ(r.children.size(), 3u);
    const DOMElement* x1 = r.children[0].get();
    const DOMElement* y = r.children[1].get();
    const DOMElement* x2 = r.children[2].get();
    // Depth counts from 0 at the root, so <z> inside <y> is at 2. Siblings are linked in document
    // order, with null at each end.
    EXPECT_EQ(r.depth, 0);
    EXPECT_EQ(r.parent, nullptr);
    EXPECT_EQ(x1->previousSibling, nullptr);
    EXPECT_EQ(x1->nextSibling, y);
    EXPECT_EQ(y->previousSibling, x1);
    EXPECT_EQ(y->nextSibling, x2);
    EXPECT_EQ(x2->nextSibling, nullptr);
    EXPECT_EQ(y->children[0]->parent, y);
    EXPECT_EQ(y->children[0]->depth, 2);
}

TEST(Xml, Attributes) {
    DOMReader reader;
    ASSERT_EQ(ParseInto(reader, "<r><e  k1 = \" v1 \" k2=\"v2\" k1=\"again\" empty=\"\"/><f k=' v '/></r>").result, 0);
    const DOMElement& e = *reader.document.root.children[0];
    EXPECT_EQ(e.name, "e");
    const std::map<std::string, std::string> expected = {{"k1", "v1"}, {"k2", "v2"}, {"empty", ""}};
    // Blanks around '=' and inside the quotes are trimmed, single quotes work like double ones,
    // and an empty value stays an empty string. Of the two k1 attributes, the first is kept.
    EXPECT_EQ(e.attributes, expected);
    const DOMElement& f = *reader.document.root.children[1];
    EXPECT_EQ(f.attributes, (std::map<std::string, std::string>{{"k", "v"}}));
}

TEST(Xml, FailedSplitLeavesTheChildNameless) {
    DOMReader reader;
    // The attribute split for <c d> fails after the child is already added to <a>. It stays as a
    // second child with an empty name, while <b> is untouched.
    ASSERT_EQ(ParseInto(reader, "<a><b>x</b><c d></c></a>").result, -1);
    const DOMElement& a = reader.document.root;
    ASSERT_EQ(a.children.size(), 2u);
    EXPECT_EQ(a.children[0]->name, "b");
    EXPECT_EQ(a.children[1]->name, "");
}

TEST(Xml, WrongEndTagKeepsWhatWasBuilt) {
    DOMReader reader;
    // The </d> fails the parse, yet <c>'s text is already stored, so the path still finds it.
    ParseInto(reader, "<a><b><c>t</d></b></a>");
    EXPECT_EQ(reader.FindElement("/a/b/c")->text.value_or(""), "t");
}

TEST(Xml, Declaration) {
    struct Case {
        const char* text;
        const char* version;
        const char* encoding;
    } const cases[] = {
        {"<?xml version=\"1.1\" encoding=\"UTF-8\"?><a></a>", "1.1", "UTF-8"},
        {"<?xml version='1.0' encoding='GBK'?><a></a>", "1.0", "GBK"},
        {"<a></a>", "1.0", "GB2312"},
        {"<?xml version=\"2\"?><a></a>", "2", "GB2312"},  // no "encoding" word
        {"<?xml version=1?><a>encoding</a>", "1.0", "GB2312"},  // no quote pair after either word
    };
    // Without a declaration, or when a word has no quoted value after it, version stays 1.0 and
    // encoding stays GB2312. The two words are read independently, so version 2 with no encoding
    // keeps the default encoding.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        DOMReader reader;
        ParseInto(reader, c.text);
        EXPECT_EQ(reader.document.version, c.version);
        EXPECT_EQ(reader.document.encoding, c.encoding);
    }
}

TEST(Xml, Lookup) {
    DOMReader reader;
    ASSERT_EQ(ParseInto(reader,
                        "<patch><file_name>first</file_name><file_name>second</file_name>"
                        "<deep><deeper><major>2</major></deeper></deep><Major>9</Major></patch>")
                  .result,
              0);
    EXPECT_EQ(*reader.FindElement("/patch/file_name")->text, "first");
    // lastFound points at the element the latest lookup returned, here the first of the two
    // file_name children.
    EXPECT_EQ(reader.lastFound, reader.document.root.children[0].get());
    // A leading backslash works as a slash.
    EXPECT_EQ(*reader.FindElement("\\patch/file_name")->text, "first");
    EXPECT_EQ(*reader.FindElement("/patch//file_name/")->text, "first");  // empty steps change nothing
    // A step matches at any depth; names compare with their case.
    EXPECT_EQ(*reader.FindElement("/patch/major")->text, "2");
    EXPECT_EQ(*reader.FindElement("/patch/Major")->text, "9");
    EXPECT_EQ(reader.FindElement("/patch/MAJOR"), nullptr);
    // A failed lookup also resets lastFound to null.
    EXPECT_EQ(reader.lastFound, nullptr);
    EXPECT_EQ(reader.FindElement("/"), nullptr);
    EXPECT_EQ(reader.FindElement(""), nullptr);
    // No element named other exists, so the whole path fails even though file_name does.
    EXPECT_EQ(reader.FindElement("/other/file_name"), nullptr);
}

TEST(Xml, RelativeLookupStartsAtTheContext) {
    DOMReader reader;
    ASSERT_EQ(ParseInto(reader, "<version><a><minor>1</minor></a><major>2</major></version>").result, 0);
    EXPECT_EQ(reader.context, nullptr);
    EXPECT_EQ(*reader.FindElement("major")->text, "2");
    // A path without a leading slash starts at context. While context is null, the lookup starts
    // at the root and leaves context pointing there.
    EXPECT_EQ(reader.context, &reader.document.root);
    reader.context = reader.document.root.children[0].get();
    EXPECT_EQ(reader.FindElement("major"), nullptr);  // not below <a>
    // The search covers context itself and everything below it.
    EXPECT_EQ(*reader.FindElement("minor")->text, "1");
}

TEST(Xml, TraverseStopsAtTheFirstNonZero) {
    DOMReader reader;
    ASSERT_EQ(ParseInto(reader, "<a><b><c/></b><d/></a>").result, 0);
    std::string order;
    auto collect = [](DOMElement* e, void* data) -> std::int32_t {
        *static_cast<std::string*>(data) += e->name;
        return e->name == "c" ? 7 : 0;
    };
    // Traverse visits depth first, each parent before its children. <c> returns 7, so <d> is never
    // visited and 7 is what Traverse returns.
    EXPECT_EQ(reader.document.root.Traverse(collect, &order), 7);
    EXPECT_EQ(order, "abc");
}

TEST(Xml, DeepNestingNeitherOverflowsNorFails) {
    std::string text;
    const int depth = 200000;
    for (int i = 0; i < depth; ++i) text += "<e>";
    text += "x";
    for (int i = 0; i < depth; ++i) text += "</e>";
    {
        DOMReader reader;
        // At 200000 nested levels, parsing, depth counting and freeing the tree at the closing
        // brace must all finish without exhausting the stack.
        ASSERT_EQ(ParseInto(reader, text).result, 0);
        const DOMElement* deepest = &reader.document.root;
        while (!deepest->children.empty()) deepest = deepest->children.front().get();
        // The innermost <e> is at level 199999, because the root is level 0.
        EXPECT_EQ(deepest->depth, depth - 1);
        EXPECT_EQ(deepest->text.value_or(""), "x");
        // Every step matches the element it starts from first.
        EXPECT_EQ(reader.FindElement("/e/e/e"), &reader.document.root);
    }  // and is taken apart again
}

}  // namespace
