#pragma once
// Failures are values: Result<T, E> holds either a value or an error.
#include <cassert>
#include <optional>
#include <type_traits>
#include <utility>
#include <variant>

namespace velmoria {

template <typename E>
struct Err {
    E error;
};

template <typename E>
Err<std::decay_t<E>> make_err(E&& e) {
    return Err<std::decay_t<E>>{std::forward<E>(e)};
}

struct Unit {
    bool operator==(const Unit&) const = default;
};

template <typename T, typename E>
class [[nodiscard]] Result {
public:
    Result(T value) : v_(std::in_place_index<0>, std::move(value)) {}
    template <typename E2>
    Result(Err<E2> e) : v_(std::in_place_index<1>, E(std::move(e.error))) {}

    bool ok() const { return v_.index() == 0; }
    explicit operator bool() const { return ok(); }

    T& value() & { assert(ok()); return std::get<0>(v_); }
    const T& value() const& { assert(ok()); return std::get<0>(v_); }
    T&& value() && { assert(ok()); return std::get<0>(std::move(v_)); }
    T* operator->() { return &value(); }
    const T* operator->() const { return &value(); }
    T& operator*() & { return value(); }
    const T& operator*() const& { return value(); }

    E& error() & { assert(!ok()); return std::get<1>(v_); }
    const E& error() const& { assert(!ok()); return std::get<1>(v_); }
    E&& error() && { assert(!ok()); return std::get<1>(std::move(v_)); }

    T value_or(T fallback) const& { return ok() ? value() : std::move(fallback); }

private:
    std::variant<T, E> v_;
};

// Result<void-like>: use Status<E> = Result<Unit, E>.
template <typename E>
using Status = Result<Unit, E>;

inline Unit ok_unit() { return Unit{}; }

// Returns the error of a failed `expr` from the enclosing function (converted to its error
// type); a success goes on with the next statement.
#define TRY(expr)                                                                        \
    do {                                                                                 \
        if (auto try_result_ = (expr); !try_result_) return make_err(std::move(try_result_).error()); \
    } while (0)

}  // namespace velmoria
