# The fuzz targets and the libraries each one links: shared by the fuzz build and the replay tests.
set(TUNEBLK_FUZZ_TARGETS driver parse_tail parse_text smf build chip info)
set(TUNEBLK_FUZZ_LIBS_driver tuneblk_support)
set(TUNEBLK_FUZZ_LIBS_parse_tail inters)
set(TUNEBLK_FUZZ_LIBS_parse_text inters)
set(TUNEBLK_FUZZ_LIBS_smf formats)
set(TUNEBLK_FUZZ_LIBS_build formats)
set(TUNEBLK_FUZZ_LIBS_chip opl pc)
set(TUNEBLK_FUZZ_LIBS_info tuneblk_support)
