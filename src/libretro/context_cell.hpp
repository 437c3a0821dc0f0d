#pragma once
// The per-thread cells through which a core's callbacks find the host that called it.

namespace velmoria::libretro {

// A per-thread cell that callbacks borrow for reading while an entry point sets it.
// Setting it while it is borrowed means a call into a core from inside one of its
// callbacks: a fatal internal error.
template <typename T>
class ContextCell {
public:
    class Borrow {
    public:
        explicit Borrow(ContextCell& cell) : cell_(cell), value_(cell.value_) { ++cell_.readers_; }
        Borrow(const Borrow&) = delete;
        Borrow& operator=(const Borrow&) = delete;
        ~Borrow() { --cell_.readers_; }
        T* get() const { return value_; }
        T* operator->() const { return value_; }
        T& operator*() const { return *value_; }
        explicit operator bool() const { return value_ != nullptr; }

    private:
        ContextCell& cell_;
        T* value_;
    };

    Borrow borrow() { return Borrow(*this); }
    T* peek() const { return value_; }
    void set(T* value, const char* name);

private:
    T* value_ = nullptr;
    unsigned readers_ = 0;
};

[[noreturn]] void context_cell_fatal(const char* name);

template <typename T>
void ContextCell<T>::set(T* value, const char* name) {
    if (readers_ != 0) context_cell_fatal(name);
    value_ = value;
}

}  // namespace velmoria::libretro
