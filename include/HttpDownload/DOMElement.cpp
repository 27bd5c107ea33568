#include "HttpDownload/DOMElement.h"

#include <cassert>
#include <utility>

DOMElement::~DOMElement() {
    // Deep trees are taken apart without recursion, so that no nesting depth can exhaust the
    // stack: every descendant's children are moved into one list before it is destroyed.
    std::vector<std::unique_ptr<DOMElement>> pending = std::move(children);
    while (!pending.empty()) {
        std::unique_ptr<DOMElement> element = std::move(pending.back());
        pending.pop_back();
        for (auto& child : element->children) pending.push_back(std::move(child));
        element->children.clear();
    }
}

DOMElement* DOMElement::AppendChild() {
    auto child = std::make_unique<DOMElement>();
    if (!children.empty()) {
        children.back()->nextSibling = child.get();
        child->previousSibling = children.back().get();
    }
    child->parent = this;
    child->depth = depth + 1;
    children.push_back(std::move(child));
    return children.back().get();
}

std::int32_t DOMElement::Traverse(DOMVisitFunc pFunc, void* data) {
    assert(pFunc != nullptr && "pFunc");
    if (pFunc == nullptr) return 0;
    // Pre-order, depth first, with an explicit stack of elements still to visit.
    std::vector<DOMElement*> stack{this};
    while (!stack.empty()) {
        DOMElement* element = stack.back();
        stack.pop_back();
        if (const std::int32_t result = pFunc(element, data); result != 0) return result;
        for (auto it = element->children.rbegin(); it != element->children.rend(); ++it) stack.push_back(it->get());
    }
    return 0;
}
