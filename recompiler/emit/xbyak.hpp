#pragma once
// Every file of the emitter includes Xbyak through here, so that all agree on its options: no
// exceptions (errors are collected and reported when the code is emitted).

#define XBYAK_NO_EXCEPTION
#include <xbyak/xbyak.h>
