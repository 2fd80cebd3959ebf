/*
 * Asks glibc to release free heap memory; with other C libraries the body is empty.
 */
#include "services/base/memory_trim.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace lumaret {

void returnFreedMemory()
{
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
}

}  // namespace lumaret
