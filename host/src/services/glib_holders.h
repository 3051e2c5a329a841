#pragma once
// Owners for GLib and GObject references that live beyond one scope (in a struct, across an
// asynchronous call), so that no path forgets the release. Locals use GLib's own g_autoptr and
// g_autofree.
#include <glib-object.h>

#include <memory>

namespace tillora {

struct GObjectRelease {
  void operator()(gpointer object) const {
    if (object) g_object_unref(object);
  }
};

// Takes over one reference.
template <class T>
using GObjectPtr = std::unique_ptr<T, GObjectRelease>;

// A new reference of its own to `object`.
template <class T>
GObjectPtr<T> add_reference(T* object) {
  return GObjectPtr<T>(object ? static_cast<T*>(g_object_ref(object)) : nullptr);
}

}  // namespace tillora
