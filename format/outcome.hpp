// How the desk and the tools say that something failed: the step, the likely cause and
// what to try, worded once where the failure is met, so that callers print what it says
// and never rebuild the message. An Outcome is empty when the step was done; a Result
// holds what the step gave, or its Failure.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <variant>

namespace format {

struct Failure {
    std::string step;    // "writing the page /tmp/line.html"
    std::string cause;   // "No space left on device"
    std::string remedy;  // "free space on its disk, or name another file"

    // "writing the page /tmp/line.html failed: No space left on device; free space ..."
    std::string Text() const { return step + " failed: " + cause + (remedy.empty() ? "" : "; " + remedy); }
};

using Outcome = std::optional<Failure>;

template <class T>
class Result {
  public:
    Result(T value) : held_(std::in_place_index<0>, std::move(value)) {}
    Result(Failure failure) : held_(std::in_place_index<1>, std::move(failure)) {}

    bool Done() const { return held_.index() == 0; }
    // Done, and gave this value.
    bool Is(const T& value) const { return Done() && Value() == value; }
    // What the step gave; only when Done.
    const T& Value() const { return *std::get_if<0>(&held_); }
    T& Value() { return *std::get_if<0>(&held_); }
    // Why it failed; only when not Done.
    const Failure& Why() const { return *std::get_if<1>(&held_); }
    // Empty when done: for a caller that passes the failure on.
    Outcome Failed() const { return Done() ? Outcome() : Outcome(Why()); }

  private:
    std::variant<T, Failure> held_;
};

}  // namespace format
