// A list that remembers whether it was ever filled: a list never filled is written as JSON null,
// an empty one as []. Otherwise it is a std::vector.
#pragma once

#include <initializer_list>
#include <vector>

namespace quorvel {

template <typename T>
class List : public std::vector<T> {
 public:
  // A list never filled (written null).
  List() = default;
  List(std::initializer_list<T> items) : std::vector<T>(items), null_(false) {}
  explicit List(std::vector<T> items) : std::vector<T>(std::move(items)), null_(false) {}

  // An empty list that is written [].
  static List makeEmpty() {
    List list;
    list.null_ = false;
    return list;
  }

  // True when the list holds nothing and was never filled.
  bool isNull() const { return null_ && std::vector<T>::empty(); }
  void setNull() {
    this->clear();
    null_ = true;
  }
  void markFilled() { null_ = false; }

  bool operator==(const List& other) const {
    return static_cast<const std::vector<T>&>(*this) == static_cast<const std::vector<T>&>(other);
  }

 private:
  bool null_ = true;
};

}  // namespace quorvel
