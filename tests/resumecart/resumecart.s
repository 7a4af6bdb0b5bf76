; Save-state resume test cartridge. A run that a save state splits anywhere
; must go on exactly as the unbroken one: every frame the main CPU polls
; $4212 across the frame's end and reads the controller port serially past
; its 16th bit, before and after the frame's end; the sound CPU polls its
; timer while a non-looping voice plays out and ends. After 200 frames the
; main CPU stops (STP). NMI and IRQ stay off; the screen stays black.

.p816
.smart -
.include "cart_start.inc"

INIDISP  = $2100
JOYSER0  = $4016
NMITIMEN = $4200
HVBJOY   = $4212

; Direct page.
PAD_BITS   = $10                ; 32 bits read from the port, first one highest
COUNT_ONE  = $20                ; frames whose 17th bit read 1
COUNT_ZERO = $22                ; frames whose 17th bit read 0
FRAMES     = $24

LAST_FRAME = 200

; Shifts N bits from the controller port into PAD_BITS.
.macro read_pad_bits n
        .local next
        ldx #n
next:   lda JOYSER0
        lsr a
        rol PAD_BITS
        rol PAD_BITS+1
        rol PAD_BITS+2
        rol PAD_BITS+3
        dex
        bne next
.endmacro

.segment "CODE"

reset:
        native_start
        stz PAD_BITS
        stz PAD_BITS+2
        stz COUNT_ONE
        stz COUNT_ZERO
        stz FRAMES
        sep #$20
        .a8
        pha
        plb                     ; data bank 0
        lda #$01                ; pad auto-read on, NMI off
        sta NMITIMEN
        jsr upload_sound
        lda #$0F                ; full brightness, so the frames are drawn
        sta INIDISP

frame_loop:
wait_vblank:
        lda HVBJOY
        bpl wait_vblank
wait_autoread:
        lda HVBJOY
        lsr a
        bcs wait_autoread

        lda #$01                ; strobe: latch the pad for the serial reads
        sta JOYSER0
        stz JOYSER0
        read_pad_bits 8

wait_display:                   ; over the frame's end, until the display starts
        lda HVBJOY
        bmi wait_display

        read_pad_bits 24        ; bits 9-32, past the pad's 16

        lda PAD_BITS+1          ; bit 7: the 17th bit read
        rep #$20                ; leaves N alone
        .a16
        bpl @zero
        inc COUNT_ONE
        bra @counted
@zero:  inc COUNT_ZERO
@counted:
        inc FRAMES
        lda FRAMES
        cmp #LAST_FRAME
        sep #$20                ; leaves Z alone
        .a8
        bne frame_loop
        stp

ignore:
        rti

.include "upload_sound.inc"

; ------------------------------------------------------------ sound program
; Keys voice 0 on about every 35 frames. Its sample is three BRR blocks with
; no loop, so the voice ends 1.5 ms after each key-on.
.include "spc700.inc"

SV_TICK = $00                   ; timer ticks left before the next key-on

DSP_V0VOLL   = $00
DSP_V0VOLR   = $01
DSP_V0PITCHL = $02
DSP_V0PITCHH = $03
DSP_V0SRCN   = $04
DSP_V0ADSR1  = $05
DSP_V0ADSR2  = $06

TICKS_PER_KEY = 35              ; timer 0 at 8000 Hz / 133: about one tick a frame

spc_image:
.org $0200
spc_start:
        s_dsp DSP_FLG, $20              ; echo writes off, unmuted
        s_dsp DSP_KOF, $00
        s_dsp DSP_EON, $00
        s_dsp DSP_NON, $00
        s_dsp DSP_PMON, $00
        s_dsp DSP_EVOLL, $00            ; nothing from the unwritten echo buffer
        s_dsp DSP_EVOLR, $00
        s_dsp DSP_MVOLL, $60
        s_dsp DSP_MVOLR, $60
        s_dsp DSP_DIR, >spc_directory
        s_dsp DSP_V0VOLL, $50
        s_dsp DSP_V0VOLR, $50
        s_dsp DSP_V0PITCHL, $00         ; $1000: the sample's own rate
        s_dsp DSP_V0PITCHH, $10
        s_dsp DSP_V0SRCN, 0
        s_dsp DSP_V0ADSR1, $8F          ; ADSR, instant attack
        s_dsp DSP_V0ADSR2, $E0          ; full sustain, held
        s_mov_dp_imm $FA, 133
        s_mov_dp_imm $F1, $01           ; start timer 0
spc_key:
        s_dsp DSP_KON, $01
        s_mov_dp_imm SV_TICK, TICKS_PER_KEY
spc_wait:
        s_mov_a_dp $FD                  ; timer 0 counter (cleared by the read)
        s_branch S_BEQ, spc_wait
        s_dec_dp SV_TICK
        s_branch S_BNE, spc_wait
        s_branch S_BRA, spc_key

        .res (256 - (* & 255)) & 255, 0
spc_directory:                          ; start and loop address of sample 0
        .word spc_sample, spc_sample
spc_sample:                             ; range 11, filter 0; end without loop on the last
        .byte $B0, $77, $77, $77, $77, $99, $99, $99, $99
        .byte $B0, $77, $77, $77, $77, $99, $99, $99, $99
        .byte $B1, $77, $77, $77, $77, $99, $99, $99, $99
spc_end:
.reloc
SPC_SIZE = spc_end - spc_start

; -------------------------------------------------------------- header
.segment "HEADER"
        .byte "TV"                      ; maker code
        .byte "TARS"                    ; game code
        .res 6, 0
        .byte $00, $00, $00, $00
        .byte "TAVRIX RESUME TEST   "   ; 21 bytes
        .byte $20                       ; LoROM
        .byte $00                       ; ROM only
        .byte $07                       ; 128 KB
        .byte $00                       ; no battery RAM
        .byte $01                       ; NTSC
        .byte $33
        .byte $00
        .word $FFFF                     ; checksum complement (set by the build)
        .word $0000                     ; checksum (set by the build)

.segment "VECTORS"
        .word 0, 0, ignore, ignore, 0, ignore, 0, ignore
        .word 0, 0, ignore, 0, 0, ignore, reset, ignore
