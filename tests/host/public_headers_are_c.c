/* Applications include the public headers from C: this file only has to
   compile as C99 with warnings on. Nothing here is called. */
#include "noxa/noxa_standin.h"
#include "noxa_ape/noxa_ape.h"

typedef uint32_t (*CreateFileFunction)(int32_t, const void*, uint64_t, uint64_t, uint32_t);
typedef uint32_t (*CreateFileUserFunction)(uint32_t, uint32_t, const void*, void*);

/* The declared signatures are the ones applications resolve; sizeof does not
   evaluate its operand, so no symbol is referenced. */
int noxa_public_headers_are_c(void) {
    return (int)(sizeof((CreateFileFunction)0 == &NOXA_APE_StreamCreateFile) +
                 sizeof((CreateFileUserFunction)0 == &NOXA_APE_StreamCreateFileUser) + sizeof(NoxasStreamInfo));
}
