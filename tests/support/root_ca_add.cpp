// Adds a certificate (DER file) to the machine's trusted root store of the
// Wine prefix it runs in, so a test's own HTTPS server can be trusted.
// Usage: root_ca_add CERT.der
#include <windows.h>

#include <wincrypt.h>

#include <cstdio>
#include <vector>

int wmain(int argc, wchar_t** argv) {
  if (argc < 2) {
    fprintf(stderr, "usage: root_ca_add CERT.der\n");
    return 2;
  }
  FILE* f = _wfopen(argv[1], L"rb");
  if (!f) return 1;
  std::vector<BYTE> der(65536);
  der.resize(fread(der.data(), 1, der.size(), f));
  fclose(f);
  HCERTSTORE root = CertOpenStore(CERT_STORE_PROV_SYSTEM_W, 0, 0, CERT_SYSTEM_STORE_LOCAL_MACHINE, L"Root");
  if (!root) return 1;
  const BOOL ok = CertAddEncodedCertificateToStore(root, X509_ASN_ENCODING, der.data(), (DWORD)der.size(),
                                                   CERT_STORE_ADD_REPLACE_EXISTING, nullptr);
  CertCloseStore(root, 0);
  printf("root_ca_add: %s\n", ok ? "added" : "failed");
  return ok ? 0 : 1;
}
