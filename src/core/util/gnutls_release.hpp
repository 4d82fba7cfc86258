#pragma once
// Freeing what GnuTLS allocated. The program does not link GnuTLS (see
// gnutls_entry_points.cpp), so GnuTLS's own gnutls_free is not there to call.

namespace j4::core {

// Frees `data`, which GnuTLS allocated and handed over (the data of a
// gnutls_datum_t it filled), with GnuTLS's deallocator. Does nothing for
// nullptr, nor when GnuTLS cannot be opened: then it allocated nothing.
void gnutls_release(void* data);

}  // namespace j4::core
