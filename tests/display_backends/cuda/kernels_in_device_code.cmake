# Checks that the device code in OBJECT holds every kernel the host launches: each plain kernel
# (the 2-D fill through every value's colour for its four types) and each templated family for
# the ten sample types (their mangled names: h t j y a s i x f d).
file(STRINGS "${OBJECT}" texts REGEX "(scalarMultiply|ntensity|convertToU8|traceIntoFrame|dataTo|valueTo|stridedBuffer|minmaxElement|minmaxMerge)")
string(JOIN "\n" all ${texts})
set(missing "")
foreach(plain 14scalarMultiplyIcE 14scalarMultiplyIiE 14scalarMultiplyIfE 34scalarMultiply_surfaceObject_uchar
        22updateIntensityChannel 23intensityChannelToImage 11convertToU8E 25convertToU8_d3d11_sharing
        14traceIntoFrame 14valueTo2DImageIhE 14valueTo2DImageItE 14valueTo2DImageIaE 14valueTo2DImageIsE)
    if(NOT all MATCHES "${plain}")
        list(APPEND missing ${plain})
    endif()
endforeach()
foreach(family 16dataToImage_line 18dataToImage_marker 13dataTo2DImage 27dataTo2DImage_d3d11_sharing
        16stridedBuffer_1d 16stridedBuffer_2d 13minmaxElement 11minmaxMerge)
    foreach(type h t j y a s i x f d)
        if(NOT all MATCHES "${family}I${type}E")
            list(APPEND missing "${family}<${type}>")
        endif()
    endforeach()
endforeach()
if(missing)
    message(FATAL_ERROR "Kernels missing from the device code: ${missing}")
endif()
message(STATUS "Every kernel is in the device code")
