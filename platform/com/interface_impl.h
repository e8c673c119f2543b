// The base a ComObject puts in place of each of its interfaces: the interface itself, or a
// class that implements part of it for every object (IDispatch of a dual interface from its
// dispatch table, a connection point container from the object's points).
#pragma once

template <class T, class I>
struct InterfaceImplOf {
  using type = I;
};

/// The interface an interface derives from, other than IUnknown and IDispatch (which are
/// found without a declaration): ZELVO_INTERFACE_PARENT(IPersistStream, IPersist).
template <class I>
struct InterfaceParent {
  using type = void;
};
#define ZELVO_INTERFACE_PARENT(Interface, Parent) \
  template <>                                     \
  struct InterfaceParent<Interface> {             \
    using type = Parent;                          \
  }
