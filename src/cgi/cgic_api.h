/*
 * cgic_api.h - the mark of the runtime's public interface.
 *
 * CGIC_API marks every function and variable that cgic.h and cgidef.h
 * declare. Everything is compiled with hidden visibility; with the shared
 * runtime (libcgic.so, libcgicommon.so; CGIC_SHARED is then defined for
 * the libraries and for every page built on them) the marked names are
 * all that the libraries export, and a page exports its cgiMain to them.
 * A page can define any other name of its own, and the runtime's
 * internals can change without changing the libraries' interface. In a
 * static build the mark is empty: a program exports nothing.
 * Usable from C and C++.
 */
#ifndef CGIC_API_H
#define CGIC_API_H

#if defined(CGIC_SHARED) && (defined(__GNUC__) || defined(__clang__))
#define CGIC_API __attribute__((visibility("default")))
#else
#define CGIC_API
#endif

#endif /* CGIC_API_H */
