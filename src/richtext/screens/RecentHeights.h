#pragma once

#include <array>
#include <cstddef>
#include <optional>

namespace tarno::richtext {

// The last few widths a text's height was worked out for, with those
// heights: a layout asks for a few widths in turn, again and again.
class RecentHeights
{
public:
    std::optional<int> at(int width) const
    {
        for (const Entry& entry : m_entries) {
            if (entry.width == width)
                return entry.height;
        }
        return std::nullopt;
    }
    void keep(int width, int height)
    {
        m_entries[m_next] = {width, height};
        m_next = (m_next + 1) % m_entries.size();
    }
    void clear() { m_entries.fill({}); }

private:
    struct Entry
    {
        int width = -1;
        int height = 0;
    };
    std::array<Entry, 4> m_entries;
    size_t m_next = 0;
};

} // namespace tarno::richtext
