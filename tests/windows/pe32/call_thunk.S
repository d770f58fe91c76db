/* call_thunk.S: the one call from this i686 Linux process into 32-bit Windows code, with the stack where a test asks.
 *
 * void pe32CallThunk(struct CallFrame *frame)      (cdecl; offsets as in call_thunk.h)
 *
 * Linux i386 code keeps esp 16-byte aligned at every call; 32-bit Windows
 * promises only 4. The thunk builds the callee's argument area so that esp at
 * the call instruction is frame->stackOffset bytes past a 16-byte boundary,
 * loads the callee-saved registers with values the test chose, and records
 * every register the Windows conventions say the callee must keep, plus esp,
 * EFLAGS and MXCSR, as the callee left them. The callee may break any of
 * these, so nothing the thunk needs afterwards lives in a register: the frame
 * address and the thunk's own stack pointer wait in thread-local slots (%gs
 * is this process's thread pointer; Windows code never touches it).
 */

#define FUNCTION 0
#define ARGUMENTS 4
#define ARGUMENT_COUNT 8
#define STACK_OFFSET 12
#define EBX_IN 16
#define ESI_IN 20
#define EDI_IN 24
#define EBP_IN 28
#define RESULT 32
#define STACK_AT_CALL 36
#define STACK_AFTER 40
#define EBX_OUT 44
#define ESI_OUT 48
#define EDI_OUT 52
#define EBP_OUT 56
#define FLAGS_OUT 60
#define MXCSR_IN 64
#define MXCSR_OUT 68

/* Room between the thunk's saved registers and the argument area. A stdcall
 * callee pops its arguments; one that pops more than it was given still
 * lands in this gap, not on the saved registers. */
#define SLACK 64

        .section .tbss,"awT",@nobits
        .balign 4
savedFrame:
        .zero 4
savedStack:
        .zero 4
savedResult:
        .zero 4

        .text
        .globl pe32CallThunk
        .type pe32CallThunk, @function
pe32CallThunk:
        pushl %ebp
        pushl %ebx
        pushl %esi
        pushl %edi
        movl 20(%esp), %eax                 /* frame: past the four saved registers and the return address */
        movl %eax, %gs:savedFrame@ntpoff
        movl %esp, %gs:savedStack@ntpoff
        stmxcsr MXCSR_IN(%eax)

        /* The callee's esp: below the arguments and the slack, down to a
         * 16-byte boundary, then up by the requested offset (0 to 12, which
         * the slack absorbs). */
        movl ARGUMENT_COUNT(%eax), %ecx
        movl %esp, %edi
        subl $SLACK, %edi
        leal (,%ecx,4), %edx
        subl %edx, %edi
        andl $-16, %edi
        addl STACK_OFFSET(%eax), %edi
        movl %edi, %esp
        /* Arguments in memory order, first argument at the lowest address:
         * the same layout that pushing them right to left gives. */
        movl ARGUMENTS(%eax), %esi
        cld
        rep movsl
        movl %esp, STACK_AT_CALL(%eax)

        movl FUNCTION(%eax), %ecx
        movl EBX_IN(%eax), %ebx
        movl ESI_IN(%eax), %esi
        movl EDI_IN(%eax), %edi
        movl EBP_IN(%eax), %ebp
        call *%ecx

        /* Record before anything else can change what the callee left. */
        movl %eax, %gs:savedResult@ntpoff
        movl %gs:savedFrame@ntpoff, %eax
        movl %esp, STACK_AFTER(%eax)
        movl %ebx, EBX_OUT(%eax)
        movl %esi, ESI_OUT(%eax)
        movl %edi, EDI_OUT(%eax)
        movl %ebp, EBP_OUT(%eax)
        pushfl
        popl FLAGS_OUT(%eax)
        stmxcsr MXCSR_OUT(%eax)
        movl %gs:savedResult@ntpoff, %ecx
        movl %ecx, RESULT(%eax)

        /* Back to the thunk's own stack and a state Linux code may rely on,
         * whatever the callee did. */
        movl %gs:savedStack@ntpoff, %esp
        cld
        ldmxcsr MXCSR_IN(%eax)
        popl %edi
        popl %esi
        popl %ebx
        popl %ebp
        ret
        .size pe32CallThunk, .-pe32CallThunk

        .section .note.GNU-stack,"",@progbits
