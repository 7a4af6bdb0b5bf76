; SA-1 test cartridge. The SA-1 computes a picture: 32 colours from the
; squares of 0-31 (multiply unit) and a 32x32 tile map whose tile is
; (x * y) mod 3 + 1 (multiply, then divide unit) and whose palette is
; (x + y) / 4; it copies the three solid tiles from ROM into BW-RAM with its
; DMA engine and raises a flag in I-RAM. The main CPU waits for the flag,
; sends the map and tiles from BW-RAM and the colours from I-RAM to the PPU,
; shows mode 0 BG1 and polls I-RAM. The SA-1 then counts in I-RAM for ever.

.p816
.smart -
.include "cart_start.inc"

INIDISP  = $2100
BGMODE   = $2105
BG1SC    = $2107
BG12NBA  = $210B
BG1HOFS  = $210D
BG1VOFS  = $210E
VMAIN    = $2115
VMADDL   = $2116
CGADD    = $2121
TM       = $212C
NMITIMEN = $4200
MDMAEN   = $420B
DMAP0    = $4300
BBAD0    = $4301
A1T0L    = $4302
A1B0     = $4304
DAS0L    = $4305

; SA-1 registers
SA1_CONTROL   = $2200
SA1_RESET_LO  = $2203
SA1_RESET_HI  = $2204
SA1_TO_MAIN   = $2209
DMA_CONTROL   = $2230
DMA_SOURCE    = $2232
DMA_DEST      = $2235
DMA_LENGTH    = $2238
MATH_CONTROL  = $2250
MATH_A        = $2251
MATH_B        = $2253
MATH_RESULT   = $2306
MATH_REST     = $2308

DONE_MAGIC = $A5
DONE_FLAG  = $3000              ; I-RAM, the main CPU's address
COLOURS    = $3200              ; I-RAM: 32 colours
MAP_BWRAM  = $400000            ; BW-RAM: the tile map, 2 KB
TILE_BWRAM = $400800            ; BW-RAM: four 2-bit tiles
COUNTER_MAIN = $3002            ; I-RAM: the SA-1's endless count

.segment "CODE"

; ------------------------------------------------------------ main CPU
reset:
        native_start
        sep #$20
        .a8
        pha
        plb
        lda #$8F
        sta INIDISP
        stz NMITIMEN

        ; Start the SA-1 at sa1_start: it was held in reset since power-on.
        lda #<sa1_start
        sta SA1_RESET_LO
        lda #>sa1_start
        sta SA1_RESET_HI
        stz SA1_CONTROL

@wait:  lda DONE_FLAG
        cmp #DONE_MAGIC
        bne @wait

        lda #$80
        sta VMAIN
        ldx #$1000                      ; the map at VRAM word $1000
        stx VMADDL
        lda #$01                        ; two registers: $2118, $2119
        sta DMAP0
        lda #$18
        sta BBAD0
        ldx #.loword(MAP_BWRAM)
        stx A1T0L
        lda #^MAP_BWRAM
        sta A1B0
        ldx #$0800
        stx DAS0L
        lda #$01
        sta MDMAEN

        ldx #$0000                      ; the tiles at VRAM word 0
        stx VMADDL
        ldx #.loword(TILE_BWRAM)
        stx A1T0L
        ldx #64
        stx DAS0L
        lda #$01
        sta MDMAEN

        stz CGADD
        stz DMAP0
        lda #$22
        sta BBAD0
        ldx #COLOURS
        stx A1T0L
        stz A1B0
        ldx #64
        stx DAS0L
        lda #$01
        sta MDMAEN

        stz BGMODE
        lda #$10
        sta BG1SC
        stz BG12NBA
        stz BG1HOFS
        stz BG1HOFS
        stz BG1VOFS
        stz BG1VOFS
        lda #$01
        sta TM
        lda #$0F
        sta INIDISP
        lda #$80
        sta NMITIMEN
        ; Poll the SA-1's counter for ever: no idle-loop skip, so the SA-1
        ; runs beside every main-CPU instruction of the frame.
@idle:  lda COUNTER_MAIN
        bra @idle

nmi:
irq:
        rti

; ------------------------------------------------------------ SA-1
; The SA-1 sees I-RAM at $0000 as well as at $3000; its direct page (D = 0)
; is I-RAM $3010-$3017 here.
SCRATCH = $10
X_POS   = $12
Y_POS   = $14
TILE    = $16
COUNTER = $02

sa1_start:
        sei
        clc
        xce
        rep #$30
        .a16
        .i16

        ; colour i = red i, green (i * i) / 32, blue 31 - i
        ldx #$0000
@colour:
        sep #$20
        .a8
        stz MATH_CONTROL                ; multiply
        txa
        sta MATH_A
        stz MATH_A + 1
        sta MATH_B
        stz MATH_B + 1                  ; runs the unit
        rep #$20
        .a16
        lda MATH_RESULT
        lsr a
        lsr a
        lsr a
        lsr a
        lsr a
        and #$001F
        asl a
        asl a
        asl a
        asl a
        asl a
        sta SCRATCH
        txa
        ora SCRATCH
        sta SCRATCH
        txa
        eor #$001F
        xba
        asl a
        asl a
        ora SCRATCH
        pha
        txa
        asl a
        tay
        pla
        sta COLOURS - $3000,y           ; I-RAM through the SA-1's $0000 view
        inx
        cpx #32
        bne @colour

        ; map entry (x, y) = tile (x * y) mod 3 + 1, palette (x + y) / 4
        ldx #$0000
@map:
        txa
        lsr a
        and #$001F
        sta X_POS
        txa
        lsr a
        lsr a
        lsr a
        lsr a
        lsr a
        lsr a
        sta Y_POS
        sep #$20
        .a8
        stz MATH_CONTROL
        lda X_POS
        sta MATH_A
        stz MATH_A + 1
        lda Y_POS
        sta MATH_B
        stz MATH_B + 1
        lda #$01                        ; divide
        sta MATH_CONTROL
        lda MATH_RESULT
        sta MATH_A
        lda MATH_RESULT + 1
        sta MATH_A + 1
        lda #3
        sta MATH_B
        stz MATH_B + 1
        rep #$20
        .a16
        lda MATH_REST
        inc a
        sta TILE
        lda X_POS
        clc
        adc Y_POS
        lsr a
        lsr a
        and #$0007
        xba
        asl a
        asl a
        ora TILE
        sta f:MAP_BWRAM,x
        inx
        inx
        cpx #$0800
        bne @map

        ; DMA: the tiles from the image into BW-RAM
        sep #$20
        .a8
        lda #$84                        ; on, from the image, into BW-RAM
        sta DMA_CONTROL
        lda #<tiles
        sta DMA_SOURCE
        lda #>tiles
        sta DMA_SOURCE + 1
        lda #^tiles
        sta DMA_SOURCE + 2
        lda #64
        sta DMA_LENGTH
        stz DMA_LENGTH + 1
        lda #<.loword(TILE_BWRAM)
        sta DMA_DEST
        lda #>.loword(TILE_BWRAM)
        sta DMA_DEST + 1
        stz DMA_DEST + 2                ; starts the copy

        lda #DONE_MAGIC
        sta DONE_FLAG - $3000
        lda #$80
        sta SA1_TO_MAIN

        rep #$20
        .a16
@count: inc COUNTER
        bra @count

.segment "RODATA"
; 2-bit tiles: blank, and solid colours 1, 2 and 3.
tiles:
        .res 16, $00
        .repeat 8
        .byte $FF, $00
        .endrepeat
        .repeat 8
        .byte $00, $FF
        .endrepeat
        .repeat 8
        .byte $FF, $FF
        .endrepeat

.segment "HEADER"
        .byte "TV"                      ; maker code
        .byte "TSAJ"                    ; game code
        .res 6, 0
        .byte $00, $00, $00, $00
        .byte "TAVRIX SA-1 TEST     "   ; 21 bytes
        .byte $23                       ; LoROM with SA-1
        .byte $35                       ; ROM + RAM + battery + SA-1
        .byte $07                       ; 128 KB
        .byte $05                       ; 32 KB BW-RAM
        .byte $01                       ; NTSC
        .byte $33
        .byte $00
        .word $FFFF
        .word $0000

.segment "VECTORS"
        .word 0, 0, irq, irq, 0, nmi, 0, irq
        .word 0, 0, irq, 0, 0, nmi, reset, irq
