# Warnings for our own targets only; third-party code keeps its own. CI makes them errors
# (TAVREL_WARNINGS_AS_ERRORS), so that none settles in.
function(tavrel_target_warnings target)
    target_compile_options(${target} PRIVATE -Wall -Wextra -Wno-unused-parameter)
    if(TAVREL_WARNINGS_AS_ERRORS)
        target_compile_options(${target} PRIVATE -Werror)
    endif()
endfunction()
