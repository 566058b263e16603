#pragma once
// Events: a callback bound to an object. `bindEvent(this, &TForm::Handler)` makes one; a
// lambda works too. An event is called only when assigned (test it with `if (OnX)`).

#include <functional>
#include <utility>

namespace rtl {

template <class Object, class... Args>
std::function<void(Args...)> bindEvent(Object* object, void (Object::*handler)(Args...)) {
    return [object, handler](Args... args) { (object->*handler)(std::forward<Args>(args)...); };
}

}  // namespace rtl
