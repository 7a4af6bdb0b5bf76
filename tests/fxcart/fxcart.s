; A SuperFX test cartridge: every frame the 65c816 hands the frame count to the
; GSU and starts it; the GSU clears its 2-bit, 128-line screen in GSU RAM, draws
; lines from a table it reads through its ROM buffer, a dithered rectangle that
; moves with the frame count and two filled triangles, and stops; in the next
; vertical blank the 65c816 copies the left half of the screen (16 character
; columns, 4 KB) to video RAM, where background 1 shows it through a tile map
; laid out in the GSU's column order.

.p816
.include "gsu.inc"
.include "cart_start.inc"

.segment "ZEROPAGE"
frame:  .res 2
scene:  .res 1          ; always 0: the demo benchmark reads a scene here
tmp:    .res 2

.segment "CODE"

reset:
        native_start
        stz frame
        sep #$20
        .a8
        stz scene
        lda #$80
        sta $2100               ; forced blank
        stz $4200
        stz $2105               ; mode 0
        lda #$70
        sta $2107               ; BG1 map at $7000, 32x32
        stz $210B               ; BG1 characters at 0
        lda #$01
        sta $212C               ; BG1 on the main screen
        stz $212D
        stz $210D
        stz $210D
        stz $210E
        stz $210E

        stz $2121
        ldx #$0000
@pal:   lda palette,x
        sta $2122
        inx
        cpx #8
        bne @pal

        ; The map: column c, row r shows GSU character c * 16 + r; beyond the
        ; 16 columns and 16 rows the screen shows a character nobody draws.
        lda #$80
        sta $2115
        rep #$20
        .a16
        lda #$7000
        sta $2116
        ldy #$0000
@row:   ldx #$0000
@col:   cpx #16
        bcs @blank
        cpy #16
        bcs @blank
        txa
        asl
        asl
        asl
        asl
        sty tmp
        clc
        adc tmp
        bra @put
@blank: lda #$0200
@put:   sta $2118
        inx
        cpx #32
        bne @col
        iny
        cpy #32
        bne @row
        sep #$20
        .a8

        stz $3034               ; PBR: code in bank $00
        stz $3038               ; SCBR: screen at the start of GSU RAM
        lda #$18
        sta $303A               ; SCMR: 2 bits per pixel, 128 lines, ROM and RAM to the GSU
        lda #$80
        sta $3037               ; CFGR: no IRQ at STOP
        lda #$80
        sta $4200               ; NMI on

main:
        rep #$20
        .a16
        lda frame
        sta $3000               ; R0 := frame count
        lda #.loword(gsu_main)
        sta $301E               ; R15: the GSU starts at the end of this line
        sep #$20
        .a8
@wait:  lda $3030
        and #$20
        bne @wait
        wai
        bra main

nmi:
        rep #$30
        .a16
        .i16
        pha
        phx
        phy
        sep #$20
        .a8
        lda $4210
        lda #$80
        sta $2100
        sta $2115
        ldx #$0000
        stx $2116
        lda #$01
        sta $4300               ; two registers, $2118/$2119
        lda #$18
        sta $4301
        ldx #$0000
        stx $4302
        lda #$70
        sta $4304               ; from GSU RAM, $70:0000
        ldx #$1000
        stx $4305
        lda #$01
        sta $420B
        lda #$0F
        sta $2100
        rep #$30
        .a16
        inc frame
        ply
        plx
        pla
        rti

irq:
        rti

; --- GSU program -----------------------------------------------------------

gsu_main:
        fx_move 10, 0           ; R10 := frame count

        ; Clear the 4 KB the 65c816 shows.
        fx_iwt 0, 0
        fx_iwt 3, 0
        fx_iwt 12, 2048
        fx_iwt 13, clear
clear:  fx_stw 3
        fx_inc 3
        fx_loop
        fx_inc 3

        ; Lines: x0, y0, slope (8.8, little-endian), length, colour.
        fx_iwt 14, lines
        fx_iwt 9, (lines_end - lines) / 6
line:   fx_to 1
        fx_getb
        fx_inc 14
        fx_to 3
        fx_getb
        fx_inc 14
        fx_with 3
        fx_swap                 ; y in the high byte
        fx_to 4
        fx_getb
        fx_inc 14
        fx_with 4
        fx_getbh
        fx_inc 14
        fx_to 12
        fx_getb
        fx_inc 14
        fx_getc
        fx_inc 14
        fx_iwt 13, linepix
linepix:
        fx_from 3
        fx_to 2
        fx_hib
        fx_plot
        fx_with 3
        fx_add 4
        fx_loop
        fx_nop
        fx_dec 9
        fx_bne line
        fx_nop

        ; A dithered rectangle at x = frame & 63.
        fx_ibt 0, $02
        fx_cmode                ; dither, colour 0 transparent
        fx_ibt 0, $31
        fx_color
        fx_iwt 7, 63
        fx_from 10
        fx_to 6
        fx_and 7
        fx_iwt 2, 84
        fx_iwt 5, 30
rect:   fx_move 1, 6
        fx_iwt 12, 40
        fx_iwt 13, rectpix
rectpix:
        fx_plot
        fx_loop
        fx_nop
        fx_inc 2
        fx_dec 5
        fx_bne rect
        fx_nop

        ; A right-angled triangle, one pixel wider each row.
        fx_ibt 0, $00
        fx_cmode
        fx_ibt 0, $02
        fx_color
        fx_iwt 2, 40
        fx_iwt 5, 40
        fx_iwt 8, 1
tri:    fx_iwt 1, 70
        fx_move 12, 8
        fx_iwt 13, tripix
tripix: fx_plot
        fx_loop
        fx_nop
        fx_inc 2
        fx_inc 8
        fx_dec 5
        fx_bne tri
        fx_nop

        ; An isosceles triangle with its apex at (100, 6).
        fx_ibt 0, $03
        fx_color
        fx_iwt 2, 6
        fx_iwt 5, 24
        fx_iwt 6, 100
        fx_iwt 8, 1
iso:    fx_move 1, 6
        fx_move 12, 8
        fx_iwt 13, isopix
isopix: fx_plot
        fx_loop
        fx_nop
        fx_inc 2
        fx_dec 6
        fx_inc 8
        fx_inc 8
        fx_dec 5
        fx_bne iso
        fx_nop
        fx_stop
        fx_nop

.segment "RODATA"

palette:
        .word $2800             ; dark blue
        .word $03FF             ; yellow
        .word $001F             ; red
        .word $7FFF             ; white

lines:
        .byte 0, 0,   $00, $01, 120, 3
        .byte 0, 127, $00, $FF, 127, 2
        .byte 0, 64,  $40, $00, 128, 1
        .byte 10, 124, $40, $FF, 110, 3
        .byte 0, 2,   $00, $00, 128, 2
        .byte 127, 0, $00, $01, 1, 1
lines_end:

.segment "HEADER"
        .byte "TV"                      ; maker code
        .byte "TAFX"                    ; game code
        .res 6, 0
        .byte $00, $00, $00, $00
        .byte "TAVRIX SUPERFX TEST  "   ; 21 bytes
        .byte $20                       ; LoROM
        .byte $15                       ; ROM, RAM, battery, SuperFX
        .byte $07                       ; 128 KB
        .byte $05                       ; 32 KB battery RAM (the SuperFX gets 64 KB)
        .byte $01                       ; North America (NTSC)
        .byte $33
        .byte $00
        .word $FFFF
        .word $0000

.segment "VECTORS"
        ; native: unused, unused, COP, BRK, ABORT, NMI, unused, IRQ
        .word 0, 0, .loword(irq), .loword(irq), .loword(irq), .loword(nmi), 0, .loword(irq)
        ; emulation: unused, unused, COP, unused, ABORT, NMI, RESET, IRQ/BRK
        .word 0, 0, .loword(irq), 0, .loword(irq), .loword(nmi), .loword(reset), .loword(irq)
