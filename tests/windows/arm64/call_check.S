// call_check.S: checkedCall(CallFrame *): loads x18-x29 and d8-d15 from the frame, calls, and stores what came back.
        .text
        .global checkedCall
        .type checkedCall, %function
checkedCall:
        stp     x29, x30, [sp, #-176]!
        stp     x18, x19, [sp, #16]
        stp     x20, x21, [sp, #32]
        stp     x22, x23, [sp, #48]
        stp     x24, x25, [sp, #64]
        stp     x26, x27, [sp, #80]
        stp     x28, x0, [sp, #96]          // the frame's address at sp + 104
        stp     d8, d9, [sp, #112]
        stp     d10, d11, [sp, #128]
        stp     d12, d13, [sp, #144]
        stp     d14, d15, [sp, #160]
        mov     x16, x0
        mov     x17, sp
        str     x17, [x16, #400]
        ldp     d8, d9, [x16, #272]
        ldp     d10, d11, [x16, #288]
        ldp     d12, d13, [x16, #304]
        ldp     d14, d15, [x16, #320]
        ldp     x18, x19, [x16, #80]
        ldp     x20, x21, [x16, #96]
        ldp     x22, x23, [x16, #112]
        ldp     x24, x25, [x16, #128]
        ldp     x26, x27, [x16, #144]
        ldp     x28, x29, [x16, #160]
        ldr     x17, [x16, #0]
        ldp     x0, x1, [x16, #8]
        ldp     x2, x3, [x16, #24]
        ldp     x4, x5, [x16, #40]
        ldp     x6, x7, [x16, #56]
        blr     x17
        ldr     x16, [sp, #104]
        str     x0, [x16, #72]
        stp     x18, x19, [x16, #176]
        stp     x20, x21, [x16, #192]
        stp     x22, x23, [x16, #208]
        stp     x24, x25, [x16, #224]
        stp     x26, x27, [x16, #240]
        stp     x28, x29, [x16, #256]
        stp     d8, d9, [x16, #336]
        stp     d10, d11, [x16, #352]
        stp     d12, d13, [x16, #368]
        stp     d14, d15, [x16, #384]
        mov     x17, sp
        str     x17, [x16, #408]
        ldp     x18, x19, [sp, #16]
        ldp     x20, x21, [sp, #32]
        ldp     x22, x23, [sp, #48]
        ldp     x24, x25, [sp, #64]
        ldp     x26, x27, [sp, #80]
        ldr     x28, [sp, #96]
        ldp     d8, d9, [sp, #112]
        ldp     d10, d11, [sp, #128]
        ldp     d12, d13, [sp, #144]
        ldp     d14, d15, [sp, #160]
        ldp     x29, x30, [sp], #176
        ret
        .size checkedCall, . - checkedCall
        .section .note.GNU-stack, "", %progbits
