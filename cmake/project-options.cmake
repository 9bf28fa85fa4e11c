# SPDX-License-Identifier: MIT
# Settings for lomir's own targets (tests, demo, benchmarks, fuzzers); never applied to the
# INTERFACE library, so consumers keep their own flags.

# lomir_target_defaults(<target>): warnings, no floating-point contraction, optional sanitizers.
function(lomir_target_defaults target)
    target_compile_features(${target} PRIVATE cxx_std_17)
    if(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
        target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic
            # the exact results pin which points survive; a fused multiply-add would change them
            -ffp-contract=off)
        if(LOMIR_WARNINGS_AS_ERRORS)
            target_compile_options(${target} PRIVATE -Werror)
        endif()
        if(LOMIR_SANITIZE)
            target_compile_options(${target} PRIVATE -fsanitize=${LOMIR_SANITIZE}
                -fno-omit-frame-pointer -fno-sanitize-recover=all)
            target_link_options(${target} PRIVATE -fsanitize=${LOMIR_SANITIZE})
        endif()
    endif()
endfunction()
