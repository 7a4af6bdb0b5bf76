; Tavrix demo cartridge: a LoROM image that cycles through three scenes,
; about five seconds each, for ever (Start skips to the next scene):
;   0  mode 1: two tiled layers, the front one waved line by line by H-DMA
;   1  mode 1: the back layer added at half strength through colour math,
;      only inside a moving window
;   2  mode 7: the plane rotated and zoomed every frame
; Sixty-four sprites swirl over every scene: 8x8 stars and 16x16 balls in
; scenes 0 and 1, 16x16 and 32x32 balls in scene 2 (another OBSEL size pair).
; The joypad moves the white ball, and the sound processor plays a four-voice
; tune with echo.

.p816
.smart -

; X = A, zero-extended: the index of a byte table (A stays 8-bit).
.macro index_a
        rep #$20
        .a16
        and #$00FF
        tax
        sep #$20
        .a8
.endmacro

INIDISP  = $2100
OBSEL    = $2101
OBSEL_SMALL = $03               ; 8x8 and 16x16 sprites, characters at VR_OBJ_CHR
OBSEL_LARGE = $63               ; 16x16 and 32x32
OAMADDL  = $2102
BGMODE   = $2105
BG1SC    = $2107
BG2SC    = $2108
BG12NBA  = $210B
BG1HOFS  = $210D
BG1VOFS  = $210E
BG2HOFS  = $210F
BG2VOFS  = $2110
VMAIN    = $2115
VMADDL   = $2116
VMDATAL  = $2118
VMDATAH  = $2119
M7SEL    = $211A
M7A      = $211B
M7B      = $211C
M7C      = $211D
M7D      = $211E
M7X      = $211F
M7Y      = $2120
CGADD    = $2121
WOBJSEL  = $2125
WH0      = $2126
WH1      = $2127
TM       = $212C
TS       = $212D
CGWSEL   = $2130
CGADSUB  = $2131
COLDATA  = $2132
SETINI   = $2133
NMITIMEN = $4200
WRMPYA   = $4202
WRMPYB   = $4203
MDMAEN   = $420B
HDMAEN   = $420C
RDNMI    = $4210
HVBJOY   = $4212
RDMPYL   = $4216
JOY1L    = $4218
DMAP0    = $4300
BBAD0    = $4301
A1T0L    = $4302
A1B0     = $4304
DAS0L    = $4305
DMAP1    = $4310
BBAD1    = $4311
A1T1L    = $4312
A1B1     = $4314

SCENE_FRAMES = 300
BIG_BALL     = 4                ; name of the 32x32 ball's first tile
NUM_SWIRL    = 64

; VRAM word addresses. Mode 7 fills the lower half; mode 1 and the sprites
; live in the upper half, so every scene's graphics stay loaded.
VR_BG_CHR  = $4000
VR_OBJ_CHR = $6000
VR_BG1_MAP = $7000
VR_BG2_MAP = $7400

.segment "ZEROPAGE"
frame:      .res 2
scene:      .res 1
scene_time: .res 2
nmi_done:   .res 1
joy:        .res 2
joy_prev:   .res 2
player_x:   .res 1
player_y:   .res 1
count:      .res 1
phase:      .res 1
tmp:        .res 2
sign:       .res 1
zoom:       .res 1
bg2_x:      .res 2
win_l:      .res 1
win_r:      .res 1
m7_a:       .res 2
m7_b:       .res 2
m7_c:       .res 2
m7_d:       .res 2

.segment "BSS"
oam_shadow: .res 544
wave_table: .res 456

.segment "CODE"

; ---------------------------------------------------------------- reset
reset:
        sei
        clc
        xce                     ; native mode
        rep #$38
        .a16
        .i16
        ldx #$1FFF
        txs
        lda #$0000
        tcd
        sep #$20
        .a8
        pha
        plb                     ; data bank 0
        lda #$8F
        sta INIDISP             ; forced blank while loading
        stz NMITIMEN
        stz HDMAEN

        ; Zero the picture registers $2101-$2133 (twice, for the write-twice ones).
        ldx #$0101
@clear_ppu:
        stz $2100 - $0100,x
        stz $2100 - $0100,x
        inx
        cpx #$0134
        bne @clear_ppu
        lda #$80
        sta VMAIN

        jsr clear_vram
        jsr load_palette
        jsr load_mode1_graphics
        jsr load_mode7_graphics
        jsr init_oam
        jsr upload_sound

        lda #OBSEL_SMALL
        sta OBSEL
        lda #(>VR_BG1_MAP) & $FC
        sta BG1SC
        lda #(>VR_BG2_MAP) & $FC
        sta BG2SC
        lda #$44                ; BG1 and BG2 characters at VR_BG_CHR
        sta BG12NBA

        ; H-DMA channel 1: the wave table into BG1HOFS, two bytes a line.
        lda #$02
        sta DMAP1
        lda #<BG1HOFS
        sta BBAD1
        ldx #wave_table
        stx A1T1L
        stz A1B1

        stz scene
        ldx #0
        stx frame
        stx scene_time
        stx bg2_x
        stx joy_prev
        lda #120
        sta player_x
        lda #100
        sta player_y
        lda #96
        sta zoom
        jsr update_frame

        lda #$81                ; NMI and joypad auto-read on
        sta NMITIMEN
        cli

main_loop:
        wai
        lda nmi_done
        beq main_loop
        stz nmi_done
        jsr update_frame
        bra main_loop

; ------------------------------------------------------------ per frame
update_frame:
        rep #$20
        .a16
        inc frame
        inc scene_time
        lda joy
        sta joy_prev
@wait_pad:
        sep #$20
        .a8
        lda HVBJOY
        and #$01
        bne @wait_pad
        rep #$20
        .a16
        lda JOY1L
        sta joy
        ; Start (bit 12) pressed now but not last frame: next scene.
        lda joy_prev
        eor #$FFFF
        and joy
        and #$1000
        bne @next_scene
        lda scene_time
        cmp #SCENE_FRAMES
        bcc @same_scene
@next_scene:
        stz scene_time
        sep #$20
        .a8
        lda scene
        inc a
        cmp #3
        bcc :+
        lda #0
:       sta scene
@same_scene:
        sep #$20
        .a8
        jsr move_player
        jsr swirl_sprites
        jsr update_wave
        jsr update_window
        jsr update_mode7
        rts

move_player:
        lda joy+1               ; B Y Select Start Up Down Left Right
        bit #$08
        beq :+
        dec player_y
:       bit #$04
        beq :+
        inc player_y
:       bit #$02
        beq :+
        dec player_x
:       bit #$01
        beq :+
        inc player_x
:       lda player_x
        sta oam_shadow+0
        lda player_y
        sta oam_shadow+1
        lda scene               ; large: the 16x16 ball, or the 32x32 one in scene 2
        cmp #2
        bne :+
        lda #BIG_BALL
        bra :++
:       lda #0
:       sta oam_shadow+2
        lda #$3E                ; priority 3, palette 7
        sta oam_shadow+3
        rts

; A = signed 8-bit sine value: A = A/2 + A/4 (arithmetic shifts).
scale_three_quarters:
        cmp #$80
        ror a
        sta tmp
        cmp #$80
        ror a
        clc
        adc tmp
        rts

swirl_sprites:
        ldy #4                  ; OAM offset of sprite 1
        stz count
@sprite:
        lda count
        asl a
        asl a
        clc
        adc frame
        index_a
        lda sine,x
        jsr scale_three_quarters
        clc
        adc #124
        sta oam_shadow,y
        lda count
        asl a
        asl a
        asl a
        sta phase
        lda frame
        asl a
        clc
        adc phase
        adc #64
        index_a
        lda sine,x
        cmp #$80
        ror a
        clc
        adc #104
        sta oam_shadow+1,y
        lda scene               ; even: large, odd: small (sprite_names)
        asl a
        sta tmp
        lda count
        and #$01
        ora tmp
        index_a
        lda sprite_names,x
        sta oam_shadow+2,y
        lda count
        and #$03
        asl a
        ora #$30                ; priority 3, palettes 0-3
        sta oam_shadow+3,y
        iny
        iny
        iny
        iny
        inc count
        lda count
        cmp #NUM_SWIRL
        bne @sprite
        rts

; Scene 0: BG1's horizontal offset per line, a sine wave that travels down.
update_wave:
        rep #$20
        .a16
        lda bg2_x
        inc a
        sta bg2_x
        sep #$20
        .a8
        lda #$F0                ; 112 lines, one entry each
        sta wave_table
        sta wave_table+1+224
        stz wave_table+2+448
        ldy #0                  ; line
        ldx #1                  ; table offset
@line:
        tya
        asl a
        sta phase
        lda frame
        asl a
        clc
        adc frame
        adc phase
        rep #$20
        .a16
        and #$00FF
        phx
        tax
        sep #$20
        .a8
        lda sine,x
        plx
        cmp #$80
        ror a
        cmp #$80
        ror a
        cmp #$80
        ror a
        rep #$20
        .a16
        and #$00FF
        cmp #$0080
        bcc :+
        ora #$FF00
:       sta wave_table,x
        sep #$20
        .a8
        inx
        inx
        iny
        cpy #112
        bne :+
        inx                     ; skip the second header
:       cpy #224
        bne @line
        rts

; Scene 1: the colour window swings from side to side.
update_window:
        lda frame
        index_a
        lda sine,x
        cmp #$80
        ror a
        clc
        adc #128
        sta tmp
        sec
        sbc #48
        sta win_l
        lda tmp
        clc
        adc #48
        sta win_r
        rts

; A = signed value, result (A16) = A * zoom / 64.
mul_zoom:
        .a8
        sta sign
        bpl :+
        eor #$FF
        inc a
:       sta WRMPYA
        lda zoom
        sta WRMPYB
        nop
        nop
        nop
        nop
        rep #$20
        .a16
        lda RDMPYL
        lsr a
        lsr a
        lsr a
        lsr a
        lsr a
        lsr a
        bit sign-1              ; N from the byte at sign
        bpl :+
        eor #$FFFF
        inc a
:       sep #$20
        .a8
        rts

; Scene 2: rotation by the frame count, zoom breathing in and out.
update_mode7:
        lda frame
        asl a
        index_a
        lda sine,x
        cmp #$80
        ror a
        cmp #$80
        ror a
        clc
        adc #96
        sta zoom
        lda frame               ; cos = sine[angle + 64]
        clc
        adc #64
        index_a
        lda sine,x
        jsr mul_zoom
        rep #$20
        .a16
        sta m7_a
        sta m7_d
        sep #$20
        .a8
        lda frame
        index_a
        lda sine,x
        jsr mul_zoom
        rep #$20
        .a16
        sta m7_b
        eor #$FFFF
        inc a
        sta m7_c
        sep #$20
        .a8
        rts

; ------------------------------------------------------------------ NMI
nmi:
        rep #$30
        .a16
        .i16
        pha
        phx
        phy
        phb
        sep #$20
        .a8
        lda #$00
        pha
        plb
        lda RDNMI
        ; Sprites: the whole shadow table into OAM.
        stz OAMADDL
        stz OAMADDL+1
        stz DMAP0
        lda #$04
        sta BBAD0
        ldx #oam_shadow
        stx A1T0L
        stz A1B0
        ldx #544
        stx DAS0L
        lda #$01
        sta MDMAEN
        jsr apply_scene
        lda #$0F
        sta INIDISP
        lda #1
        sta nmi_done
        rep #$30
        .a16
        .i16
        plb
        ply
        plx
        pla
        rti

        .a8
        .i16
apply_scene:
        lda scene
        beq scene_wave
        cmp #1
        beq scene_blend
        jmp scene_mode7

scene_wave:
        lda #OBSEL_SMALL
        sta OBSEL
        lda #$01
        sta BGMODE
        lda #$13                ; BG1, BG2, sprites
        sta TM
        stz TS
        stz CGWSEL
        stz CGADSUB
        stz WOBJSEL
        lda #$02
        sta HDMAEN
        lda bg2_x
        sta BG2HOFS
        lda bg2_x+1
        sta BG2HOFS
        stz BG2VOFS
        stz BG2VOFS
        stz BG1VOFS
        stz BG1VOFS
        rts

scene_blend:
        lda #OBSEL_SMALL
        sta OBSEL
        lda #$01
        sta BGMODE
        lda #$11                ; main: BG1 and sprites
        sta TM
        lda #$02                ; sub: BG2
        sta TS
        lda #$20                ; colour window = window 1
        sta WOBJSEL
        lda win_l
        sta WH0
        lda win_r
        sta WH1
        lda #$12                ; math inside the colour window only, against the sub screen
        sta CGWSEL
        lda #$61                ; add at half strength on BG1 and the backdrop
        sta CGADSUB
        stz HDMAEN
        lda frame
        sta BG1HOFS
        stz BG1HOFS
        stz BG1VOFS
        stz BG1VOFS
        lda bg2_x
        sta BG2HOFS
        lda bg2_x+1
        sta BG2HOFS
        lda frame
        sta BG2VOFS
        stz BG2VOFS
        rts

scene_mode7:
        lda #OBSEL_LARGE
        sta OBSEL
        lda #$07
        sta BGMODE
        lda #$11                ; the plane and sprites
        sta TM
        stz TS
        stz CGWSEL
        stz CGADSUB
        stz WOBJSEL
        stz HDMAEN
        stz M7SEL
        lda m7_a
        sta M7A
        lda m7_a+1
        sta M7A
        lda m7_b
        sta M7B
        lda m7_b+1
        sta M7B
        lda m7_c
        sta M7C
        lda m7_c+1
        sta M7C
        lda m7_d
        sta M7D
        lda m7_d+1
        sta M7D
        stz M7X                 ; centre (512, 512)
        lda #$02
        sta M7X
        stz M7Y
        lda #$02
        sta M7Y
        lda #<384               ; scroll so the centre is mid-screen
        sta BG1HOFS
        lda #>384
        sta BG1HOFS
        lda #<400
        sta BG1VOFS
        lda #>400
        sta BG1VOFS
        rts

irq:
        rti

; ------------------------------------------------------------- loading
clear_vram:
        stz VMADDL
        stz VMADDL+1
        lda #$09                ; fixed source, two registers
        sta DMAP0
        lda #<VMDATAL
        sta BBAD0
        ldx #zero_byte
        stx A1T0L
        stz A1B0
        ldx #0                  ; 65536 bytes
        stx DAS0L
        lda #$01
        sta MDMAEN
        rts

load_palette:
        stz CGADD
        stz DMAP0
        lda #$22
        sta BBAD0
        ldx #palette
        stx A1T0L
        stz A1B0
        ldx #512
        stx DAS0L
        lda #$01
        sta MDMAEN
        rts

; Copies X = ROM source, Y = byte count to VRAM at the address already set.
vram_copy:
        lda #$01
        sta DMAP0
        lda #<VMDATAL
        sta BBAD0
        stx A1T0L
        stz A1B0
        sty DAS0L
        lda #$01
        sta MDMAEN
        rts

load_mode1_graphics:
        lda #$80
        sta VMAIN
        ldx #VR_BG_CHR
        stx VMADDL
        ldx #bg_tiles
        ldy #bg_tiles_end - bg_tiles
        jsr vram_copy
        ldx #VR_OBJ_CHR
        stx VMADDL
        ldx #obj_tiles
        ldy #obj_tiles_end - obj_tiles
        jsr vram_copy

        ; BG1 map: bricks and diamonds in a checker of 4x4-tile blocks.
        ldx #VR_BG1_MAP
        stx VMADDL
        ldy #0
@bg1:
        tya
        and #$1F
        sta tmp                 ; column
        rep #$20
        .a16
        tya
        lsr a
        lsr a
        lsr a
        lsr a
        lsr a
        sep #$20
        .a8
        eor tmp
        and #$04
        beq :+
        lda #2
        bra :++
:       lda #1
:       sta VMDATAL
        stz VMDATAH
        iny
        cpy #1024
        bne @bg1

        ; BG2 map: clouds on every third tile, palette 1.
        ldx #VR_BG2_MAP
        stx VMADDL
        ldy #0
@bg2:
        rep #$20
        .a16
        tya
        and #$0003
        sep #$20
        .a8
        beq :+
        lda #3
        sta VMDATAL
        lda #$04
        sta VMDATAH
        bra :++
:       lda #4
        sta VMDATAL
        lda #$04
        sta VMDATAH
:       iny
        cpy #1024
        bne @bg2
        rts

; Mode 7: a 128x128 map of four bevelled tiles in 8-tile checks.
load_mode7_graphics:
        stz VMAIN               ; step after the low byte: the map
        ldx #0
        stx VMADDL
        ldy #0
@map:
        rep #$20
        .a16
        tya
        and #$007F
        sta tmp                 ; x
        tya
        lsr a
        lsr a
        lsr a
        lsr a
        lsr a
        lsr a
        lsr a                   ; y
        eor tmp
        lsr a
        lsr a
        lsr a
        and #$0003
        sep #$20
        .a8
        sta VMDATAL
        iny
        cpy #16384
        bne @map

        lda #$80                ; step after the high byte: the pixels
        sta VMAIN
        ldx #0
        stx VMADDL
        ldy #0
@pix:
        lda m7_pixels,y
        sta VMDATAH
        iny
        cpy #256
        bne @pix
        rts

init_oam:
        ; Every sprite off the bottom of the screen, then the size bits.
        ldx #0
@off:
        lda #$F0
        sta oam_shadow,x
        sta oam_shadow+1,x
        stz oam_shadow+2,x
        stz oam_shadow+3,x
        inx
        inx
        inx
        inx
        cpx #512
        bne @off
        lda #$8A                ; sprite 0 (player) and 1, 3 large
        sta oam_shadow+512
        ldx #1
@hi:
        lda #$88
        cpx #16
        bcc :+
        lda #$00
:       sta oam_shadow+512,x
        inx
        cpx #32
        bne @hi
        rts

.include "upload_sound.inc"

; ---------------------------------------------------------------- data
.segment "RODATA"
zero_byte:
        .byte 0

; sine[i] = 127 sin(2 pi i / 256), by Bhaskara's approximation.
sine:
        .repeat 128, I
        .byte 127 * 16 * I * (128 - I) / (81920 - 4 * I * (128 - I))
        .endrep
        .repeat 128, I
        .byte <(-(127 * 16 * I * (128 - I) / (81920 - 4 * I * (128 - I))))
        .endrep

; Mode 7 pixels of tiles 0-3: a light top and left edge, a dark bottom and
; right edge, the middle between (palette 0: orange, blue, green, purple).
m7_pixels:
        .repeat 256, I
        .if (I & 7) = 0 || (I & $38) = 0
        .byte 3 * ((I >> 6) = 0) + 7 * ((I >> 6) = 1) + 10 * ((I >> 6) = 2) + 14 * ((I >> 6) = 3)
        .elseif (I & 7) = 7 || (I & $38) = $38
        .byte 1 * ((I >> 6) = 0) + 5 * ((I >> 6) = 1) + 4 * ((I >> 6) = 2) + 12 * ((I >> 6) = 3)
        .else
        .byte 2 * ((I >> 6) = 0) + 6 * ((I >> 6) = 1) + 9 * ((I >> 6) = 2) + 13 * ((I >> 6) = 3)
        .endif
        .endrep

.define RGB(r, g, b) ((b) << 10 | (g) << 5 | (r))
palette:
        ; BG palette 0 (also the first colours of mode 7)
        .word RGB(2, 3, 10), RGB(20, 6, 4), RGB(26, 10, 6), RGB(31, 18, 10)
        .word RGB(6, 6, 8), RGB(4, 14, 28), RGB(10, 22, 31), RGB(24, 30, 31)
        .word RGB(31, 31, 12), RGB(8, 24, 8), RGB(16, 31, 16), RGB(31, 31, 31)
        .word RGB(12, 4, 20), RGB(20, 8, 28), RGB(28, 16, 31), RGB(0, 0, 0)
        ; BG palette 1: clouds
        .word RGB(0, 0, 0), RGB(31, 31, 31), RGB(24, 26, 31), RGB(16, 20, 30)
        .word RGB(31, 20, 8), RGB(31, 12, 4), RGB(20, 31, 8), RGB(8, 31, 20)
        .word RGB(8, 20, 31), RGB(20, 8, 31), RGB(31, 8, 20), RGB(31, 31, 8)
        .word RGB(16, 16, 16), RGB(24, 24, 24), RGB(8, 8, 8), RGB(31, 0, 31)
        .res 2 * (128 - 32), 0
        ; sprite palettes 0-3: red, green, blue and yellow balls
        .word 0, RGB(31, 6, 6), RGB(31, 16, 12), RGB(31, 28, 24), RGB(16, 2, 2)
        .res 22, 0
        .word 0, RGB(6, 28, 6), RGB(14, 31, 12), RGB(26, 31, 24), RGB(2, 14, 2)
        .res 22, 0
        .word 0, RGB(6, 10, 31), RGB(14, 18, 31), RGB(26, 28, 31), RGB(2, 4, 16)
        .res 22, 0
        .word 0, RGB(30, 28, 4), RGB(31, 31, 14), RGB(31, 31, 28), RGB(16, 14, 2)
        .res 22, 0
        .res 2 * 16 * 3, 0
        ; sprite palette 7: the player's white ball
        .word 0, RGB(24, 24, 24), RGB(28, 28, 28), RGB(31, 31, 31), RGB(10, 10, 12)
        .res 22, 0

; 4-bit-per-pixel tiles drawn as 64-character strings of colour digits:
; rows 0-7 of planes 0 and 1 interleaved, then those of planes 2 and 3.
.macro tile4 pixels
        .repeat 2, PP
        .repeat 8, ROW
        .repeat 2, Q
        tile_byte .set 0
        .repeat 8, COL
        tile_byte .set tile_byte | ((((.strat(pixels, ROW * 8 + COL) - '0') >> (PP * 2 + Q)) & 1) << (7 - COL))
        .endrep
        .byte tile_byte
        .endrep
        .endrep
        .endrep
.endmacro

bg_tiles:
        tile4 "0000000000000000000000000000000000000000000000000000000000000000"
        ; 1: brick, mortar transparent so the back layer shows through
        tile4 "1223122312231223122312231223122300000000223122312231223122312231"
        ; 2: diamond
        tile4 "5555555555566555556776555678876556788765556776555556655555555555"
        ; 3: cloud puff
        tile4 "0000000000111100011222101122221111222211012222100011110000000000"
        ; 4: sparse star
        tile4 "0000000000000000000400000044400000040000000000000000000000000000"
bg_tiles_end:

; The names swirl_sprites gives its sprites, by scene and odd/even.
sprite_names:
        .byte 0, 2              ; scene 0: 16x16 ball, 8x8 star
        .byte 0, 2              ; scene 1
        .byte BIG_BALL, 0       ; scene 2: 32x32 ball, 16x16 ball

; The quadrant (qx, qy) of an 8x8 tile string, magnified twice.
.macro tile4x2 pixels, qx, qy
        .repeat 2, PP
        .repeat 8, ROW
        .repeat 2, Q
        tile_byte .set 0
        .repeat 8, COL
        tile_byte .set tile_byte | ((((.strat(pixels, (qy * 4 + ROW / 2) * 8 + qx * 4 + COL / 2) - '0') >> (PP * 2 + Q)) & 1) << (7 - COL))
        .endrep
        .byte tile_byte
        .endrep
        .endrep
        .endrep
.endmacro

.define BALL_TL "0000044400044333004333220433322204332221433322214332221143222111"
.define BALL_TR "4440000033344000223334002223334012223340122233341122233411122234"
.define BALL_BL "4322111143221111043221110432211100432211000443220000044400000000"
.define BALL_BR "1112223411122234111223401112234011223400223440004440000000000000"

; The 16 tiles of a 32x32 ball row r (0-3), from the 16x16 ball.
.macro big_ball_row top, r
        .if top
        tile4x2 BALL_TL, 0, r
        tile4x2 BALL_TL, 1, r
        tile4x2 BALL_TR, 0, r
        tile4x2 BALL_TR, 1, r
        .else
        tile4x2 BALL_BL, 0, r
        tile4x2 BALL_BL, 1, r
        tile4x2 BALL_BR, 0, r
        tile4x2 BALL_BR, 1, r
        .endif
.endmacro

; Sprite characters, four rows of 16: a 16x16 ball from tiles 0, 1, 16, 17,
; an 8x8 star as tile 2, and the 32x32 ball from tile BIG_BALL.
obj_tiles:
        tile4 BALL_TL
        tile4 BALL_TR
        tile4 "0002000000232000023332002333332002333200002320000002000000000000"
        .res 32, 0
        big_ball_row 1, 0
        .res 32 * 8, 0
        tile4 BALL_BL
        tile4 BALL_BR
        .res 32 * 2, 0
        big_ball_row 1, 1
        .res 32 * 8, 0
        .res 32 * 4, 0
        big_ball_row 0, 0
        .res 32 * 8, 0
        .res 32 * 4, 0
        big_ball_row 0, 1
        .res 32 * 8, 0
obj_tiles_end:

.include "spc.inc"

; -------------------------------------------------------------- header
.segment "HEADER"
        ; extended header at $FFB0
        .byte "TV"                      ; maker code
        .byte "TAVR"                    ; game code
        .res 6, 0
        .byte $00                       ; no expansion flash
        .byte $00                       ; no expansion RAM
        .byte $00                       ; special version
        .byte $00                       ; cartridge subtype
        ; header at $FFC0
        .byte "TAVRIX DEMO          "   ; 21 bytes
        .byte $20                       ; LoROM
        .byte $00                       ; ROM only
        .byte $07                       ; 128 KB (1 Mbit)
        .byte $00                       ; no battery RAM
        .byte $01                       ; North America (NTSC)
        .byte $33                       ; licensee: see the extended header
        .byte $00                       ; version
        .word $FFFF                     ; checksum complement (set by the build)
        .word $0000                     ; checksum (set by the build)

.segment "VECTORS"
        ; native mode
        .word 0, 0, irq, irq, 0, nmi, 0, irq
        ; emulation mode
        .word 0, 0, irq, 0, 0, nmi, reset, irq
