# The fuzz targets, each with its source and the libraries it drives, in one list for the
# libFuzzer build (fuzz/CMakeLists.txt) and for the corpus replay of the tests
# (tests/fuzz/CMakeLists.txt): adder is called as adder(name source libraries...).
function(define_fuzz_targets adder)
  cmake_language(CALL ${adder} fuzz_hexbin_intel HexbinIntelFuzz.cpp hexbin_core)
  cmake_language(CALL ${adder} fuzz_hexbin_motorola HexbinMotorolaFuzz.cpp hexbin_core)
  cmake_language(CALL ${adder} fuzz_hexbin_run HexbinRunFuzz.cpp hexbin_core)
  cmake_language(CALL ${adder} fuzz_checksums ChecksumsFuzz.cpp image)
  cmake_language(CALL ${adder} fuzz_reply_path ReplyPathFuzz.cpp kestrune_bootloader kestrune_serial)
  cmake_language(CALL ${adder} fuzz_modbus_reply ModbusReplyFuzz.cpp kestrune_service)
  cmake_language(CALL ${adder} fuzz_upgrader_reply UpgraderReplyFuzz.cpp upgrader_bootloader sim_seams)
endfunction()
