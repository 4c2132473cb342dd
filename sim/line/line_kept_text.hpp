// What a station printed on its standard error, kept within a bound: its first and last
// bytes, and a note of how much of the middle was cut. A cut never splits a UTF-8 character.
#pragma once

#include <algorithm>
#include <cstddef>
#include <string>

namespace line {

class KeptText {
  public:
    // Each end keeps up to `end_bytes`.
    explicit KeptText(std::size_t end_bytes = 1024) : end_bytes_(end_bytes) {}

    void Add(const char* data, std::size_t size) {
        total_ += size;
        const std::size_t to_head = head_.size() < end_bytes_ ? std::min(size, end_bytes_ - head_.size()) : 0;
        head_.append(data, to_head);
        tail_.append(data + to_head, size - to_head);
        // Trimmed now and then, not on each read, so a long stream costs little.
        if (tail_.size() > 2 * end_bytes_) tail_.erase(0, tail_.size() - end_bytes_);
    }

    std::string Text() const {
        std::string tail = tail_.size() > end_bytes_ ? tail_.substr(tail_.size() - end_bytes_) : tail_;
        if (head_.size() + tail.size() == total_) return head_ + tail;
        std::string head = head_;
        // A character the cut split is dropped whole: at the head's end, and at the tail's start.
        std::size_t lead = head.size();
        while (lead > 0 && head.size() - lead < 4 && IsContinuation(head[lead - 1])) --lead;
        if (lead > 0 && head.size() - (lead - 1) < SequenceLength(head[lead - 1])) head.resize(lead - 1);
        std::size_t skip = 0;
        while (skip < tail.size() && skip < 3 && IsContinuation(tail[skip])) ++skip;
        tail.erase(0, skip);
        const std::size_t cut = total_ - head.size() - tail.size();
        return head + "\n[... " + std::to_string(cut) + " bytes cut ...]\n" + tail;
    }

  private:
    static bool IsContinuation(char c) { return (static_cast<unsigned char>(c) & 0xC0u) == 0x80u; }
    static std::size_t SequenceLength(char c) {
        const auto byte = static_cast<unsigned char>(c);
        return byte >= 0xF0u ? 4 : byte >= 0xE0u ? 3 : byte >= 0xC0u ? 2 : 1;
    }

    std::size_t end_bytes_;
    std::string head_, tail_;
    std::size_t total_ = 0;
};

}  // namespace line
