hm_test(test_disc_core PORTABLE SOURCES test_disc_core.cpp)

set(disc_src ${HM_ROOT}/src/disc)
hm_fuzz(fuzz_iso_dir SOURCES fuzz_iso_dir.cpp ${disc_src}/iso9660.cpp ${disc_src}/install_plan.cpp
        ${disc_src}/disc_index.cpp SEEDS fuzz_seeds/iso_dir)
hm_fuzz(fuzz_disc_index SOURCES fuzz_disc_index.cpp ${disc_src}/disc_index.cpp ${disc_src}/iso9660.cpp
        SEEDS fuzz_seeds/disc_index)
hm_test(test_disc_win SOURCES test_disc_win.cpp ../support/child_process_win.cpp DEPENDS disc_fixtures crafted_discs)
