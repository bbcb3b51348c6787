/* An avcodec DLL that needs no avutil and has none of the decoder's entry
   points: it loads where the real one would fail for want of avutil. */
__declspec(dllexport) unsigned avcodec_version(void) { return 0; }
