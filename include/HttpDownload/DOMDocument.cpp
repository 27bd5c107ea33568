/*
 * Parse copies the text, reads the version and encoding values, then finds the root start tag and
 * hands the rest to ParseContent. ParseContent pulls one token at a time through ReadToken, which
 * moves the shared cursor forward. SplitTag turns each start tag into a name and attributes. The
 * declaration's result is ignored: a missing word leaves that member as it was. FindElement then
 * walks the built tree by slash paths through DOMElement::Traverse.
 */
#include "HttpDownload/DOMDocument.h"

#include <cassert>
#include <cstdio>

namespace {

bool IsXmlSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

std::string_view TrimXmlSpace(std::string_view s) {
    while (!s.empty() && IsXmlSpace(s.front())) s.remove_prefix(1);
    while (!s.empty() && IsXmlSpace(s.back())) s.remove_suffix(1);
    return s;
}

// The bytes between the first pair of quote characters at or after pos, if there is a pair.
bool QuotedAt(const std::string& text, std::size_t pos, char quote, std::string& value) {
    const std::size_t open = text.find(quote, pos);
    if (open == std::string::npos) return false;
    const std::size_t close = text.find(quote, open + 1);
    if (close == std::string::npos) return false;
    value = text.substr(open + 1, close - open - 1);
    return true;
}

// A declared value: from the first double-quote pair at or after the word, else the first
// apostrophe pair, else the fallback.
std::string DeclaredValue(const std::string& text, std::size_t word, const char* fallback) {
    std::string value;
    if (QuotedAt(text, word, '"', value) || QuotedAt(text, word, '\'', value)) return value;
    return fallback;
}

}  // namespace

std::int32_t DOMDocument::Parse(const char* buffer) {
    assert(buffer != nullptr && "buffer");
    if (buffer == nullptr) return -1;
    cursor = 0;
    text = buffer;
    ParseDeclaration();
    return ParseRoot();
}

std::int32_t DOMDocument::ParseDeclaration() {
    // Both words are searched in the whole text, not only in a declaration, so an attribute named
    // version later on can supply the value.
    const std::size_t versionWord = text.find("version");
    if (versionWord == std::string::npos) return -1;
    version = DeclaredValue(text, versionWord, "1.0");
    const std::size_t encodingWord = text.find("encoding");
    if (encodingWord == std::string::npos) return -1;
    encoding = DeclaredValue(text, encodingWord, "GB2312");
    return 0;
}

std::int32_t DOMDocument::ParseRoot() {
    // The root is searched after the last "?>" anywhere in the text; without one, the search
    // starts at byte 0.
    const std::size_t pi = text.rfind("?>");
    const std::size_t start = pi == std::string::npos ? 0 : pi + 2;
    const std::size_t open = text.find('<', start);
    if (open == std::string::npos) {
        std::fputs("ERROR: It is not XML Document.\n", stdout);
        return -1;
    }
    const std::size_t close = text.find('>', open + 1);
    if (close == std::string::npos || close == open + 1) {
        std::fputs("ERROR: There is no tag name int the XML root.\n", stdout);
        return -1;
    }
    std::string name = text.substr(open + 1, close - open - 1);
    // Only a space ends the name: "<patch v='1'>" gives patch, but a tab stays part of the name.
    if (const std::size_t space = name.find(' '); space != std::string::npos) name.resize(space);
    root.name = name;
    cursor = close + 1;
    // This only checks that "/" and the name occur somewhere in the text; the real end tag is
    // matched in ParseContent.
    if (text.rfind("/" + name) == std::string::npos) {
        std::fputs("ERROR: Root tag nomatch.\n", stdout);
        return -1;
    }
    return ParseContent(&root);
}

bool DOMDocument::ReadToken(std::string& data, std::string& tag) {
    std::size_t first = cursor;
    while (first < text.size() && IsXmlSpace(text[first])) ++first;
    // Only whitespace left means no further tag, which ParseContent reports as a missing finish
    // tag.
    if (first >= text.size()) return false;
    const std::size_t open = text.find('<', first);
    if (open == std::string::npos) return false;
    const std::size_t close = text.find('>', open + 1);
    if (close == std::string::npos) return false;
    // Data runs from the first non-space byte to the "<" with trailing spaces kept: for "  12
    // <major>", data is "12 " and tag is "major".
    data = text.substr(first, open - first);
    tag = text.substr(open + 1, close - open - 1);
    cursor = close + 1;
    return true;
}

// The content of element and, nested inside it, of every child it opens. Runs without
// recursion: current is the element whose content is being read, and its end tag hands the
// reading back to its parent.
std::int32_t DOMDocument::ParseContent(DOMElement* element) {
    DOMElement* current = element;
    std::string data;
    std::string tag;
    for (;;) {
        if (cursor >= text.size()) {
            std::printf("Error: without a finish tag for <%s>.\n", current->name.c_str());
            return -1;
        }
        if (!ReadToken(data, tag)) {
            std::printf("Error: Without a finish tag for <%s>.\n", current->name.c_str());
            return -1;
        }
        // Character data before any tag, start or end, goes to current and replaces earlier text:
        // in "<a>x<b/>y</a>", a's text ends as "y".
        if (!data.empty()) current->text = data;
        if (tag.empty()) return -1;  // "<>": no name to open or close
        if (tag.front() == '/') {
            if (std::string_view(tag).substr(1) != current->name) {
                std::printf("ERROR: Can't find a end tag for <%s>.\n", current->name.c_str());
                return -1;
            }
            // The end tag of the element this call started with returns 0; anything after it is
            // not read.
            if (current == element) return 0;
            current = current->parent;
            continue;
        }
        DOMElement* child = current->AppendChild();
        // A tag ending in "/" makes a child without entering it, so current stays the parent.
        if (tag.back() == '/') {
            if (SplitTag(std::string_view(tag).substr(0, tag.size() - 1), *child) < 0) return -1;
            continue;
        }
        if (SplitTag(tag, *child) < 0) return -1;
        current = child;
    }
}

// Splits a start tag into the element's name and attributes. Returns the number of attributes
// read, or -1 for a malformed tag (the name is then left empty).
std::int32_t DOMDocument::SplitTag(std::string_view tagString, DOMElement& element) {
    element.attributes.clear();
    const std::string_view tag = TrimXmlSpace(tagString);
    std::size_t space = 0;
    while (space < tag.size() && !IsXmlSpace(tag[space])) ++space;
    if (space == tag.size()) {
        element.name = tag;
        return 0;
    }
    const std::string_view name = tag.substr(0, space);
    std::size_t pos = space + 1;
    std::int32_t count = 0;
    for (;;) {
        // For "item id=\"7\" kind='b'", the loop records id=7 and kind=b, returns 2, and pos ends
        // at the tag's size.
        const std::size_t eq = tag.find('=', pos);
        if (eq == std::string_view::npos) break;
        const std::string_view key = TrimXmlSpace(tag.substr(pos, eq - pos));
        std::size_t open = tag.find('"', eq + 1);
        if (open == std::string_view::npos) open = tag.find('\'', eq + 1);
        if (open == std::string_view::npos) return -1;
        std::size_t close = tag.find('"', open + 1);
        if (close == std::string_view::npos) close = tag.find('\'', open + 1);
        if (close == std::string_view::npos) return -1;
        element.attributes.emplace(key, TrimXmlSpace(tag.substr(open + 1, close - open - 1)));
        ++count;
        pos = close + 1;
    }
    if (pos < tag.size()) return -1;  // bytes after the last value, or a name without "="
    element.name = name;
    return count;
}

DOMElement* DOMReader::FindElement(const char* path) {
    // Cleared first, so a null path or a failed step leaves lastFound null.
    lastFound = nullptr;
    if (path == nullptr) return nullptr;
    DOMElement* current;
    std::string_view rest(path);
    if (!rest.empty() && (rest.front() == '/' || rest.front() == '\\')) {
        current = &document.root;
        rest.remove_prefix(1);
    } else {
        if (context == nullptr) context = &document.root;
        current = context;
    }

    struct Match {
        std::string_view name;
        DOMElement* found = nullptr;
    };
    auto visit = [](DOMElement* element, void* data) -> std::int32_t {
        auto match = static_cast<Match*>(data);
        if (element->name != match->name) return 0;
        match->found = element;
        return 1;
    };

    while (!rest.empty()) {
        const std::size_t slash = rest.find('/');
        const std::string_view step = rest.substr(0, slash);
        rest.remove_prefix(slash == std::string_view::npos ? rest.size() : slash + 1);
        // Empty steps are skipped: "\a//b/" finds a from the root, then b below it.
        if (step.empty()) continue;
        Match match{step};
        // Traverse visits current first, so a step naming current stays on it: "/patch/file_name"
        // on a root named patch matches the root, then searches below it.
        current->Traverse(visit, &match);
        lastFound = match.found;
        if (lastFound == nullptr) return nullptr;
        current = lastFound;
    }
    return lastFound;
}
