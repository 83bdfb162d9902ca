// SPDX-License-Identifier: MIT
// A bounded first-in first-out store of float samples. Pushing past the capacity drops the oldest
// samples, which is what both the capture FIFO and the play FIFOs want.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

namespace kq::voice {

class SampleFifo
{
public:
    explicit SampleFifo(int capacity) : m_buffer(static_cast<std::size_t>(std::max(1, capacity))) {}

    int size() const { return m_size; }
    int capacity() const { return static_cast<int>(m_buffer.size()); }
    bool empty() const { return m_size == 0; }
    void clear() { m_head = m_size = 0; }

    /// Appends; returns how many of the oldest samples had to go to stay within the capacity.
    int push(const float* samples, int count)
    {
        int dropped = 0;
        const int cap = capacity();
        if (count > cap) {
            dropped += count - cap;
            samples += count - cap;
            count = cap;
        }
        const int over = m_size + count - cap;
        if (over > 0) {
            dropOldest(over);
            dropped += over;
        }
        for (int i = 0; i < count; ++i)
            m_buffer[index(m_size + i)] = samples[i];
        m_size += count;
        return dropped;
    }

    /// Moves up to count samples out; returns how many.
    int pop(float* out, int count)
    {
        const int n = std::min(count, m_size);
        for (int i = 0; i < n; ++i)
            out[i] = m_buffer[index(i)];
        dropOldest(n);
        return n;
    }

    /// Adds up to count samples × gain into out and removes them; returns how many.
    int addInto(float* out, int count, float gain)
    {
        const int n = std::min(count, m_size);
        for (int i = 0; i < n; ++i)
            out[i] += m_buffer[index(i)] * gain;
        dropOldest(n);
        return n;
    }

    void dropOldest(int count)
    {
        const int n = std::clamp(count, 0, m_size);
        m_head = index(n);
        m_size -= n;
    }

private:
    std::size_t index(int offset) const { return (m_head + static_cast<std::size_t>(offset)) % m_buffer.size(); }

    std::vector<float> m_buffer;
    std::size_t m_head = 0;
    int m_size = 0;
};

} // namespace kq::voice
