// A small read-only XML reader: one text in memory becomes a tree of DOMElement, and elements
// are found by slash paths of element names.
//
// Texts are bytes: the declared encoding is recorded but nothing is converted, references stay
// as written, and comments, CDATA sections and document type declarations are not recognised.
// Parse problems are reported on the standard output.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "HttpDownload/DOMElement.h"

class DOMDocument {
public:
    DOMDocument() = default;
    virtual ~DOMDocument() = default;
    DOMDocument(const DOMDocument&) = delete;
    DOMDocument& operator=(const DOMDocument&) = delete;

    // Parses a NUL-terminated text: 0 when the whole root element was read, -1 otherwise.
    // Whatever was built before a failure stays in the tree.
    std::int32_t Parse(const char* buffer);

    std::size_t cursor = 0;            // where parsing continues in text
    std::string text;                  // the whole document text
    std::string version = "1.0";       // declared version
    std::string encoding = "GB2312";   // declared encoding
    DOMElement root;                   // the document element

private:
    std::int32_t ParseDeclaration();
    std::int32_t ParseRoot();
    std::int32_t ParseContent(DOMElement* element);
    bool ReadToken(std::string& data, std::string& tag);
    static std::int32_t SplitTag(std::string_view tagString, DOMElement& element);
};

class DOMReader {
public:
    // Returns the element a path leads to, or none; the result is also kept in lastFound.
    // A path starting with "/" or "\" starts at the root, any other at the context element
    // (the root when none is set yet, which then stays set). Each step matches the current
    // element or any element below it, the first in document order; names compare exactly.
    DOMElement* FindElement(const char* path);

    DOMDocument document;
    DOMElement* context = nullptr;
    DOMElement* lastFound = nullptr;
};
