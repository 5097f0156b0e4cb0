#pragma once

#include <cstdint>

namespace quill {

// A doubly linked list of untyped pointers. The list owns its nodes, never its items: owners
// free the items before the list goes. There is no add-at-tail. GetNext moves the position
// before the caller acts on the item, so a caller may remove the node it has just read.
class PtrList {
public:
    struct Node {
        void* item;
        Node* next;
        Node* prev;
    };
    using Position = Node*;

    PtrList() = default;
    PtrList(const PtrList&) = delete;
    PtrList& operator=(const PtrList&) = delete;
    virtual ~PtrList();

    void AddHead(void* item);
    void RemoveAt(Position pos);
    int32_t GetCount() const { return count; }
    Position GetHeadPosition() const { return head; }
    Position GetTailPosition() const { return tail; }
    void* GetNext(Position& pos) const;
    void* GetPrev(Position& pos) const;
    void* GetAt(Position pos) const { return pos == nullptr ? nullptr : pos->item; }
    Position Find(const void* item) const;

private:
    Node* head = nullptr;
    Node* tail = nullptr;
    int32_t count = 0;
};

}  // namespace quill
