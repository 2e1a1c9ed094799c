# Warnings for our own targets only; third-party code keeps its own.
function(tavrel_target_warnings target)
    target_compile_options(${target} PRIVATE -Wall -Wextra -Wno-unused-parameter)
endfunction()
