/*
 * Keeps string keys with their values in insertion order as a vector of pairs, and finds a key by
 * a linear search through indexOf. Replacing the value of a present key keeps that key's position,
 * so iteration follows the order in which keys were first inserted.
 */
#pragma once

#include <QPair>
#include <QString>
#include <QStringList>
#include <QVector>

// A small insertion-ordered map; sections hold a handful of keys, so a linear search is fine.
template <typename V>
class OrderedMap {
  public:
    using Entry = QPair<QString, V>;

    bool contains(const QString& key) const { return indexOf(key) >= 0; }
    // Replaces the value of a present key in place; appends a new key.
    void insert(const QString& key, const V& value) {
        const int i = indexOf(key);
        if (i >= 0)
            entries_[i].second = value;
        else
            entries_.append({key, value});
    }
    V value(const QString& key, const V& fallback = V()) const {
        const int i = indexOf(key);
        return i >= 0 ? entries_[i].second : fallback;
    }
    // Unlike value(), appends a default value for a missing key, so even a read through it adds
    // the key.
    V& operator[](const QString& key) {
        int i = indexOf(key);
        if (i < 0) {
            entries_.append({key, V()});
            i = entries_.size() - 1;
        }
        return entries_[i].second;
    }
    QStringList keys() const {
        QStringList out;
        for (const Entry& e : entries_) out << e.first;
        return out;
    }
    const QVector<Entry>& entries() const { return entries_; }
    int size() const { return entries_.size(); }
    bool isEmpty() const { return entries_.isEmpty(); }
    // Compares entries in order, so two maps with the same keys in a different order are unequal.
    bool operator==(const OrderedMap& o) const { return entries_ == o.entries_; }
    bool operator!=(const OrderedMap& o) const { return !(*this == o); }

  private:
    int indexOf(const QString& key) const {
        for (int i = 0; i < entries_.size(); ++i)
            if (entries_[i].first == key) return i;
        return -1;
    }
    QVector<Entry> entries_;
};
