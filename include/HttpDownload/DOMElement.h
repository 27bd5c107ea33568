// One element of a parsed XML document: its name, its character data, its attributes and its
// children, linked to its parent and siblings.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class DOMElement;

// Called for each element of a traversal; a non-zero result stops it.
using DOMVisitFunc = std::int32_t (*)(DOMElement* element, void* data);

class DOMElement {
public:
    DOMElement() = default;
    virtual ~DOMElement();
    DOMElement(const DOMElement&) = delete;
    DOMElement& operator=(const DOMElement&) = delete;

    // Creates a child at the end of the children, linked to its parent and to the child that
    // was last until now; the parent owns it.
    DOMElement* AppendChild();

    // Visits this element, then each child's subtree, in document order; returns the first
    // non-zero result of pFunc, or 0.
    std::int32_t Traverse(DOMVisitFunc pFunc, void* data);

    std::string name;                  // as cut from the start tag
    std::optional<std::string> text;   // the last non-empty run of character data, if any
    std::int32_t depth = 0;            // 0 without a parent, else the parent's depth + 1
    DOMElement* parent = nullptr;
    DOMElement* nextSibling = nullptr;
    DOMElement* previousSibling = nullptr;
    std::vector<std::unique_ptr<DOMElement>> children;
    std::map<std::string, std::string> attributes;  // a name occurs once: the first value stays
};
