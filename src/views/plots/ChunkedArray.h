#pragma once

#include <QVector>
#include <QtGlobal>

#include <memory>
#include <type_traits>
#include <vector>

// An append-only array stored in fixed-size chunks. A curve that grows for days reaches tens of
// millions of values: one contiguous vector would copy all of them on every growth step (a
// stall of many frames) and keep up to twice their memory reserved. Chunks never move, so an
// append costs the same at any length and at most one chunk is partly unused.
template <typename T, int ChunkShift = 15>
class ChunkedArray {
    static_assert(std::is_trivially_default_constructible_v<T> && std::is_trivially_copyable_v<T>,
                  "chunks are left uninitialised until written");

  public:
    static constexpr qsizetype chunk_size = qsizetype(1) << ChunkShift;

    qsizetype size() const { return size_; }
    bool isEmpty() const { return size_ == 0; }

    const T& operator[](qsizetype i) const {
        return chunks_[size_t(i >> ChunkShift)][size_t(i & (chunk_size - 1))];
    }
    T& operator[](qsizetype i) {
        return chunks_[size_t(i >> ChunkShift)][size_t(i & (chunk_size - 1))];
    }
    const T& last() const { return (*this)[size_ - 1]; }
    T& last() { return (*this)[size_ - 1]; }

    void append(const T& value) {
        if ((size_ & (chunk_size - 1)) == 0 && size_t(size_ >> ChunkShift) == chunks_.size())
            // Not value-initialised: pages nobody wrote yet take no memory.
            chunks_.emplace_back(new T[size_t(chunk_size)]);
        (*this)[size_++] = value;
    }

    // A contiguous copy of every value, in order.
    QVector<T> toVector() const {
        QVector<T> out;
        out.reserve(int(size_));
        for (qsizetype i = 0; i < size_; ++i) out.append((*this)[i]);
        return out;
    }

    void clear() {
        chunks_.clear();
        chunks_.shrink_to_fit();
        size_ = 0;
    }

  private:
    std::vector<std::unique_ptr<T[]>> chunks_;
    qsizetype size_ = 0;
};
