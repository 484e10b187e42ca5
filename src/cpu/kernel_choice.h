// The kernel tables of one operation by processor: the plain table, which
// runs everywhere, then vector tables in order of preference, each usable
// when its feature check passes and every table before it is usable.  Tests
// and benchmarks reach every usable table by index (0 is the plain one) to
// check the twins against each other; the code takes the last usable one.
#pragma once
#include <initializer_list>

namespace vexa {

template <typename Table>
class KernelChoice {
 public:
  struct Option {
    const Table* table;
    bool (*usable)();
  };

  KernelChoice(const Table& plain, std::initializer_list<Option> vector) : tables_{&plain} {
    for (const Option& o : vector) {
      if (count_ == kMost || !o.usable()) break;
      tables_[count_++] = o.table;
    }
  }

  int count() const { return count_; }
  // Out of range: the plain table.
  const Table& at(int index) const { return *tables_[index >= 0 && index < count_ ? index : 0]; }
  const Table& best() const { return *tables_[count_ - 1]; }

 private:
  static constexpr int kMost = 4;
  const Table* tables_[kMost] = {};
  int count_ = 1;
};

}  // namespace vexa
