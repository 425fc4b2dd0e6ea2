#pragma once

// PersistentSequence: a sequence of values held as a counted tree of small
// nodes behind shared pointers. Copying a sequence copies one pointer; an
// edit (assign, insert or erase at a position) copies only the nodes on one
// root-to-leaf path, so every earlier copy stays exactly as it was and shares
// all other nodes with the new one (nodes that only this copy holds, made by
// its own earlier edits, are edited where they are). Reading a position costs the tree's
// height (three levels hold a quarter of a million values); iterating costs a
// leaf lookup every MAX_WIDTH values.
//
// Nodes are never merged: an edit that empties a node drops it, and a root
// with a single child gives way to that child.

#include <algorithm>
#include <compare>
#include <cstddef>
#include <functional>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <span>
#include <stdexcept>
#include <utility>
#include <vector>

namespace lorvane::store {

template <class T>
class PersistentSequence {
    struct Node;
    using NodePtr = std::shared_ptr<const Node>;

public:
    static constexpr std::size_t MAX_WIDTH = 64;

    using value_type = T;
    using size_type = std::size_t;
    using difference_type = std::ptrdiff_t;
    using reference = const T&;
    using const_reference = const T&;

    class const_iterator {
    public:
        using iterator_concept = std::random_access_iterator_tag;
        using iterator_category = std::random_access_iterator_tag;
        using value_type = T;
        using difference_type = std::ptrdiff_t;
        using pointer = const T*;
        using reference = const T&;

        const_iterator() = default;

        reference operator*() const noexcept { return leaf_->values[position_ - leaf_first_]; }
        pointer operator->() const noexcept { return &**this; }
        reference operator[](difference_type n) const { return *(*this + n); }

        const_iterator& operator++() noexcept {
            ++position_;
            settle();
            return *this;
        }
        const_iterator operator++(int) noexcept {
            const_iterator before = *this;
            ++*this;
            return before;
        }
        const_iterator& operator--() noexcept {
            --position_;
            settle();
            return *this;
        }
        const_iterator operator--(int) noexcept {
            const_iterator before = *this;
            --*this;
            return before;
        }
        const_iterator& operator+=(difference_type n) noexcept {
            position_ = static_cast<std::size_t>(static_cast<difference_type>(position_) + n);
            settle();
            return *this;
        }
        const_iterator& operator-=(difference_type n) noexcept { return *this += -n; }
        friend const_iterator operator+(const_iterator it, difference_type n) noexcept { return it += n; }
        friend const_iterator operator+(difference_type n, const_iterator it) noexcept { return it += n; }
        friend const_iterator operator-(const_iterator it, difference_type n) noexcept { return it -= n; }
        friend difference_type operator-(const const_iterator& a, const const_iterator& b) noexcept {
            return static_cast<difference_type>(a.position_) - static_cast<difference_type>(b.position_);
        }
        friend bool operator==(const const_iterator& a, const const_iterator& b) noexcept {
            return a.position_ == b.position_;
        }
        friend std::strong_ordering operator<=>(const const_iterator& a, const const_iterator& b) noexcept {
            return a.position_ <=> b.position_;
        }

    private:
        friend class PersistentSequence;
        const_iterator(const PersistentSequence* sequence, std::size_t position) noexcept
            : sequence_(sequence), position_(position) {
            settle();
        }
        // Finds the leaf of the position when it left the one held.
        void settle() noexcept {
            if (leaf_ != nullptr && position_ >= leaf_first_ && position_ - leaf_first_ < leaf_->values.size()) return;
            if (sequence_ == nullptr || position_ >= sequence_->size()) {
                leaf_ = nullptr;
                return;
            }
            const auto [leaf, first] = sequence_->leaf_of(position_);
            leaf_ = leaf;
            leaf_first_ = first;
        }

        const PersistentSequence* sequence_ = nullptr;
        std::size_t position_ = 0;
        const Node* leaf_ = nullptr;
        std::size_t leaf_first_ = 0;
    };
    using iterator = const_iterator;
    using const_reverse_iterator = std::reverse_iterator<const_iterator>;
    using reverse_iterator = const_reverse_iterator;

    // Appends values one by one and makes the sequence at the end, in time
    // linear in the count.
    class Builder {
    public:
        void reserve(std::size_t count) { nodes_.reserve(count / MAX_WIDTH + 1); }
        void push_back(T value) {
            if (!leaf_) {
                leaf_ = std::make_shared<Node>();
                leaf_->values.reserve(MAX_WIDTH);
            }
            leaf_->values.push_back(std::move(value));
            ++leaf_->size;
            if (leaf_->values.size() == MAX_WIDTH) close_leaf();
        }
        [[nodiscard]] PersistentSequence finish() && {
            if (leaf_) close_leaf();
            PersistentSequence out;
            if (nodes_.empty()) return out;
            std::size_t height = 0;
            while (nodes_.size() > 1) {
                std::vector<NodePtr> level;
                level.reserve(nodes_.size() / MAX_WIDTH + 1);
                for (std::size_t at = 0; at < nodes_.size(); at += MAX_WIDTH) {
                    auto inner = std::make_shared<Node>();
                    const std::size_t end = std::min(nodes_.size(), at + MAX_WIDTH);
                    inner->children.reserve(end - at);
                    inner->counts.reserve(end - at);
                    for (std::size_t i = at; i < end; ++i) {
                        inner->counts.push_back(nodes_[i]->size);
                        inner->size += nodes_[i]->size;
                        inner->children.push_back(std::move(nodes_[i]));
                    }
                    level.push_back(std::move(inner));
                }
                nodes_ = std::move(level);
                ++height;
            }
            out.root_ = std::move(nodes_.front());
            out.height_ = height;
            nodes_.clear();
            return out;
        }

    private:
        void close_leaf() { nodes_.push_back(std::move(leaf_)); }

        std::vector<NodePtr> nodes_;
        std::shared_ptr<Node> leaf_;
    };

    PersistentSequence() = default;
    PersistentSequence(std::initializer_list<T> values)
        : PersistentSequence(std::span<const T>(values.begin(), values.size())) {}
    explicit PersistentSequence(std::span<const T> values) {
        Builder builder;
        builder.reserve(values.size());
        for (const T& value : values) builder.push_back(value);
        *this = std::move(builder).finish();
    }
    explicit PersistentSequence(const std::vector<T>& values) : PersistentSequence(std::span<const T>(values)) {}

    [[nodiscard]] std::size_t size() const noexcept { return root_ ? root_->size : 0; }
    [[nodiscard]] bool empty() const noexcept { return size() == 0; }

    [[nodiscard]] const T& operator[](std::size_t position) const noexcept {
        const auto [leaf, first] = leaf_of(position);
        return leaf->values[position - first];
    }
    [[nodiscard]] const T& at(std::size_t position) const {
        if (position >= size()) throw std::out_of_range("PersistentSequence::at");
        return (*this)[position];
    }
    [[nodiscard]] const T& front() const noexcept { return (*this)[0]; }
    [[nodiscard]] const T& back() const noexcept { return (*this)[size() - 1]; }

    [[nodiscard]] const_iterator begin() const noexcept { return const_iterator(this, 0); }
    [[nodiscard]] const_iterator end() const noexcept { return const_iterator(this, size()); }
    [[nodiscard]] const_iterator cbegin() const noexcept { return begin(); }
    [[nodiscard]] const_iterator cend() const noexcept { return end(); }
    [[nodiscard]] const_reverse_iterator rbegin() const noexcept { return const_reverse_iterator(end()); }
    [[nodiscard]] const_reverse_iterator rend() const noexcept { return const_reverse_iterator(begin()); }

    // The first position whose value fails the predicate, for a predicate
    // that holds for a prefix of the sequence (as std::partition_point).
    template <class Pred>
    [[nodiscard]] std::size_t partition_point(Pred&& pred) const {
        return bisect(0, size(), pred);
    }

    // The same position as partition_point, searched outwards from `hint`
    // (any position; the search costs the logarithm of the distance from
    // the hint to the answer, so a run of searches for values in order, each
    // hinted just past the last answer, reads a few values each).
    template <class Pred>
    [[nodiscard]] std::size_t partition_point_near(std::size_t hint, Pred&& pred) const {
        const std::size_t count = size();
        hint = std::min(hint, count);
        // Every position below `low` holds the predicate, none from `high` on.
        std::size_t low = 0;
        std::size_t high = count;
        if (hint < count && std::invoke(pred, (*this)[hint])) {
            low = hint + 1;
            for (std::size_t step = 1;; step *= 2) {
                if (step >= count - hint) break;
                const std::size_t probe = hint + step;
                if (!std::invoke(pred, (*this)[probe])) {
                    high = probe;
                    break;
                }
                low = probe + 1;
            }
        } else {
            high = hint;
            for (std::size_t step = 1;; step *= 2) {
                if (step > hint) break;
                const std::size_t probe = hint - step;
                if (std::invoke(pred, (*this)[probe])) {
                    low = probe + 1;
                    break;
                }
                high = probe;
            }
        }
        return bisect(low, high, pred);
    }

    // Replaces the value at the position.
    void assign(std::size_t position, T value) {
        root_ = assign_in(root_, height_, position, std::move(value));
    }
    // Inserts the value before the position (size() appends).
    void insert(std::size_t position, T value) {
        if (!root_) {
            auto leaf = std::make_shared<Node>();
            leaf->values.push_back(std::move(value));
            leaf->size = 1;
            root_ = std::move(leaf);
            height_ = 0;
            return;
        }
        auto [left, right] = insert_into(root_, height_, position, std::move(value));
        if (!right) {
            root_ = std::move(left);
            return;
        }
        auto root = std::make_shared<Node>();
        root->size = left->size + right->size;
        root->counts = {left->size, right->size};
        root->children.push_back(std::move(left));
        root->children.push_back(std::move(right));
        root_ = std::move(root);
        ++height_;
    }
    void push_back(T value) { insert(size(), std::move(value)); }
    // Removes the value at the position.
    void erase(std::size_t position) {
        root_ = erase_from(root_, height_, position);
        if (!root_) {
            height_ = 0;
            return;
        }
        while (height_ > 0 && root_->children.size() == 1) {
            NodePtr only = root_->children.front();
            root_ = std::move(only);
            --height_;
        }
    }

    [[nodiscard]] std::vector<T> to_vector() const {
        std::vector<T> out;
        out.reserve(size());
        for_each_leaf([&](const std::vector<T>& values) { out.insert(out.end(), values.begin(), values.end()); });
        return out;
    }
    // The values as a plain vector (a copy).
    operator std::vector<T>() const { return to_vector(); }  // NOLINT(google-explicit-constructor)

    friend bool operator==(const PersistentSequence& a, const PersistentSequence& b) {
        if (a.root_ == b.root_) return true;
        if (a.size() != b.size()) return false;
        auto left = a.begin();
        for (auto right = b.begin(); right != b.end(); ++right, ++left) {
            if (!(*left == *right)) return false;
        }
        return true;
    }
    friend bool operator==(const PersistentSequence& a, const std::vector<T>& b) {
        if (a.size() != b.size()) return false;
        auto right = b.begin();
        for (const T& left : a) {
            if (!(left == *right++)) return false;
        }
        return true;
    }

private:
    // The first position in [low, high) whose value fails the predicate,
    // given that every position below low holds it and none from high on.
    template <class Pred>
    [[nodiscard]] std::size_t bisect(std::size_t low, std::size_t high, Pred& pred) const {
        while (low < high) {
            const std::size_t middle = low + (high - low) / 2;
            if (std::invoke(pred, (*this)[middle])) {
                low = middle + 1;
            } else {
                high = middle;
            }
        }
        return low;
    }
    struct Node {
        // A leaf's values; empty in an inner node.
        std::vector<T> values;
        // An inner node's children and the count of values below each.
        std::vector<NodePtr> children;
        std::vector<std::size_t> counts;
        std::size_t size = 0;
    };

    template <class F>
    void for_each_leaf(F&& f) const {
        if (root_) visit_leaves(*root_, height_, f);
    }
    template <class F>
    static void visit_leaves(const Node& node, std::size_t height, F& f) {
        if (height == 0) {
            f(node.values);
            return;
        }
        for (const NodePtr& child : node.children) visit_leaves(*child, height - 1, f);
    }

    // The leaf holding the position and the position of its first value.
    [[nodiscard]] std::pair<const Node*, std::size_t> leaf_of(std::size_t position) const noexcept {
        const Node* node = root_.get();
        std::size_t first = 0;
        for (std::size_t height = height_; height > 0; --height) {
            std::size_t child = 0;
            while (child + 1 < node->counts.size() && position - first >= node->counts[child]) {
                first += node->counts[child];
                ++child;
            }
            node = node->children[child].get();
        }
        return {node, first};
    }

    // The child of an inner node that holds the position (or, for the end
    // position, its last child) and the position of that child's first value.
    static std::pair<std::size_t, std::size_t> child_of(const Node& node, std::size_t position) noexcept {
        std::size_t child = 0;
        std::size_t first = 0;
        while (child + 1 < node.counts.size() && position - first >= node.counts[child]) {
            first += node.counts[child];
            ++child;
        }
        return {child, first};
    }

    // The node to edit in place of `node`: the node itself when nothing but
    // this sequence holds it (made by an earlier edit of this version, so no
    // other version or reader can see it), else a copy. The nodes of a
    // version that another copy shares are held twice and so always copied.
    static std::shared_ptr<Node> editable(const NodePtr& node) {
        if (node.use_count() == 1) return std::const_pointer_cast<Node>(node);
        return std::make_shared<Node>(*node);
    }

    static NodePtr assign_in(const NodePtr& node, std::size_t height, std::size_t position, T value) {
        auto copy = editable(node);
        if (height == 0) {
            copy->values[position] = std::move(value);
        } else {
            const auto [child, first] = child_of(*copy, position);
            copy->children[child] = assign_in(copy->children[child], height - 1, position - first, std::move(value));
        }
        return copy;
    }

    // The node after the insertion and, when it grew past MAX_WIDTH, the
    // right half it split off.
    static std::pair<NodePtr, NodePtr> insert_into(const NodePtr& node, std::size_t height, std::size_t position,
                                                   T value) {
        auto copy = editable(node);
        ++copy->size;
        if (height == 0) {
            copy->values.insert(copy->values.begin() + static_cast<std::ptrdiff_t>(position), std::move(value));
            if (copy->values.size() <= MAX_WIDTH) return {std::move(copy), nullptr};
            auto right = std::make_shared<Node>();
            const auto half = static_cast<std::ptrdiff_t>(copy->values.size() / 2);
            right->values.assign(std::make_move_iterator(copy->values.begin() + half),
                                 std::make_move_iterator(copy->values.end()));
            copy->values.erase(copy->values.begin() + half, copy->values.end());
            right->size = right->values.size();
            copy->size = copy->values.size();
            return {std::move(copy), std::move(right)};
        }
        const auto [child, first] = child_of(*copy, position);
        auto [left, split] = insert_into(copy->children[child], height - 1, position - first, std::move(value));
        copy->counts[child] = left->size;
        copy->children[child] = std::move(left);
        if (split) {
            const auto at = static_cast<std::ptrdiff_t>(child + 1);
            copy->counts.insert(copy->counts.begin() + at, split->size);
            copy->children.insert(copy->children.begin() + at, std::move(split));
        }
        if (copy->children.size() <= MAX_WIDTH) return {std::move(copy), nullptr};
        auto right = std::make_shared<Node>();
        const auto half = static_cast<std::ptrdiff_t>(copy->children.size() / 2);
        right->children.assign(std::make_move_iterator(copy->children.begin() + half),
                               std::make_move_iterator(copy->children.end()));
        right->counts.assign(copy->counts.begin() + half, copy->counts.end());
        copy->children.erase(copy->children.begin() + half, copy->children.end());
        copy->counts.erase(copy->counts.begin() + half, copy->counts.end());
        right->size = 0;
        for (const std::size_t count : right->counts) right->size += count;
        copy->size -= right->size;
        return {std::move(copy), std::move(right)};
    }

    // The node after the removal, or null when it is left empty.
    static NodePtr erase_from(const NodePtr& node, std::size_t height, std::size_t position) {
        if (node->size == 1) return nullptr;
        auto copy = editable(node);
        --copy->size;
        if (height == 0) {
            copy->values.erase(copy->values.begin() + static_cast<std::ptrdiff_t>(position));
            return copy;
        }
        const auto [child, first] = child_of(*copy, position);
        NodePtr rest = erase_from(copy->children[child], height - 1, position - first);
        if (rest) {
            copy->counts[child] = rest->size;
            copy->children[child] = std::move(rest);
        } else {
            const auto at = static_cast<std::ptrdiff_t>(child);
            copy->counts.erase(copy->counts.begin() + at);
            copy->children.erase(copy->children.begin() + at);
        }
        return copy;
    }

    NodePtr root_;
    // Inner levels above the leaves (0: the root is a leaf).
    std::size_t height_ = 0;
};

// Whether `edits` position edits to a sequence of `held` values are few
// enough to make one by one on a shared copy (each copies one path); more
// are cheaper as one pass that builds the sequence anew.
[[nodiscard]] constexpr bool few_sequence_edits(std::size_t edits, std::size_t held) noexcept {
    return edits <= held / 8 + 32;
}

}  // namespace lorvane::store
