; A test ROM (NROM, 16 KiB PRG, 8 KiB CHR): reads controller 1 after every frame into $10 and
; writes $42 to $11 once Start is held; the NMI counts frames in $12 and on the 60th writes $21
; to $20 and to the backdrop colour, so a changed byte there shows from a known frame on.
.segment "HEADER"
    .byte "NES", $1A, 1, 1, $00, $00, 0, 0, 0, 0, 0, 0, 0, 0

buttons = $10
reached = $11
frames  = $12
shown   = $20

.segment "CODE"
reset:
    sei
    cld
    ldx #$FF
    txs
    inx
    stx $2000
    stx $2001
:   bit $2002
    bpl :-
:   bit $2002
    bpl :-
    lda #$80
    sta $2000
main:
    lda frames
:   cmp frames
    beq :-
    lda #1
    sta $4016
    lda #0
    sta $4016
    ldx #8
:   lda $4016
    lsr a
    ror buttons
    dex
    bne :-
    lda buttons
    and #$08
    beq main
    lda #$42
    sta reached
    jmp main

nmi:
    pha
    txa
    pha
    inc frames
    lda frames
    cmp #60
    bne done
    lda #$21
    sta shown
    ldx #$3F
    stx $2006
    ldx #$00
    stx $2006
    sta $2007
    stx $2006
    stx $2006
done:
    pla
    tax
    pla
irq:
    rti

.segment "VECTORS"
    .word nmi, reset, irq

.segment "CHARS"
    .res 8192, $00
