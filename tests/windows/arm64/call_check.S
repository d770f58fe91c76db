// call_check.S: checkedCall(CallFrame *): loads x18-x29 and d8-d15 from the frame, calls, and stores what came back.

// x18 to x27 in five pairs, and d8 to d15 in four, from or to 16-byte
// steps at base + offset.
.macro pairsX18toX27 op, base, offset
        \op     x18, x19, [\base, #(\offset)]
        \op     x20, x21, [\base, #(\offset + 16)]
        \op     x22, x23, [\base, #(\offset + 32)]
        \op     x24, x25, [\base, #(\offset + 48)]
        \op     x26, x27, [\base, #(\offset + 64)]
.endm
.macro pairsD8toD15 op, base, offset
        \op     d8, d9, [\base, #(\offset)]
        \op     d10, d11, [\base, #(\offset + 16)]
        \op     d12, d13, [\base, #(\offset + 32)]
        \op     d14, d15, [\base, #(\offset + 48)]
.endm

        .text
        .global checkedCall
        .type checkedCall, %function
checkedCall:
        // The caller's registers, kept on the stack.
        stp     x29, x30, [sp, #-176]!
        pairsX18toX27 stp, sp, 16
        stp     x28, x0, [sp, #96]          // the frame's address at sp + 104
        pairsD8toD15 stp, sp, 112
        mov     x16, x0
        mov     x17, sp
        str     x17, [x16, #400]
        // The frame's values in, then the call.
        pairsD8toD15 ldp, x16, 272
        pairsX18toX27 ldp, x16, 80
        ldp     x28, x29, [x16, #160]
        ldr     x17, [x16, #0]
        ldp     x0, x1, [x16, #8]
        ldp     x2, x3, [x16, #24]
        ldp     x4, x5, [x16, #40]
        ldp     x6, x7, [x16, #56]
        blr     x17
        // What came back, into the frame.
        ldr     x16, [sp, #104]
        str     x0, [x16, #72]
        pairsX18toX27 stp, x16, 176
        stp     x28, x29, [x16, #256]
        pairsD8toD15 stp, x16, 336
        mov     x17, sp
        str     x17, [x16, #408]
        // The caller's registers back.
        pairsX18toX27 ldp, sp, 16
        ldr     x28, [sp, #96]
        pairsD8toD15 ldp, sp, 112
        ldp     x29, x30, [sp], #176
        ret
        .size checkedCall, . - checkedCall
        .section .note.GNU-stack, "", %progbits
