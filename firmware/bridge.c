/* SPDX-License-Identifier: GPL-3.0-or-later
 *
 * The sensor board's firmware: an ATmega328P at 16 MHz between the PC's
 * serial port and the sensor's two wires (clock on D8 = PB0, data on
 * D9 = PB1). It makes the waveform of a register transaction and knows
 * nothing of what the registers mean; docs/bridge-protocol.md is the
 * protocol it speaks.
 */
#include <avr/interrupt.h>
#include <avr/io.h>
#include <avr/sleep.h>
#include <stdint.h>
#include <util/crc16.h>

#ifndef BRIDGE_BAUD
#define BRIDGE_BAUD 1000000UL
#endif

#define CLOCK_PIN (1 << PB0)
#define DATA_PIN (1 << PB1)

/* One step of the waveform: at least 1 us (16 cycles) from one line change
 * to the next. The delays count the instructions around them: a low step
 * is its `out`, the delay and what makes the rising edge's value; a high
 * step is its `out`, the delay and the loop's work before the next falling
 * edge (the tests measure every step). */
#define SEND_LOW_DELAY 14
#define SEND_HIGH_DELAY 6
#define READ_LOW_DELAY 15
#define READ_HIGH_DELAY 7
/* The hold: the last address bit's high step ends, then two steps. */
#define HOLD_END_DELAY 4
#define HOLD_DELAY 15
#define HOLD_LAST_DELAY 11

#define FRAME_START 0xA5
#define MOST_REQUEST 512
#define MOST_ANSWER_FRAME 1024
#define MOST_ANSWER 4096

enum { STATUS_DONE = 0, STATUS_UNKNOWN = 1, STATUS_CUT_SHORT = 2, STATUS_TOO_LONG = 3, STATUS_MORE = 4 };

static const char greeting[] = "korvix-bridge 1";
#define GREETING_LENGTH (sizeof greeting - 1)

/* Received bytes, filled by the receive interrupt: the chip itself holds only
 * two. Bit 8 of an entry marks a byte that came after a pause of more than
 * 5 ms since the one before. */
#define RING_SIZE 128
static volatile uint16_t ring[RING_SIZE];
static volatile uint8_t ringHead;
static uint8_t ringTail;
static volatile uint16_t lastArrival; /* Timer 1 ticks of 64 us */
#define PAUSE_TICKS 79                 /* more than 79 ticks: over 5 ms */
#define AFTER_PAUSE 0x100

ISR(USART_RX_vect)
{
    const uint16_t now = TCNT1;
    const uint8_t byte = UDR0;
    const uint16_t entry = (uint16_t)(now - lastArrival) > PAUSE_TICKS ? (uint16_t)(byte | AFTER_PAUSE) : byte;
    lastArrival = now;
    const uint8_t next = (uint8_t)((ringHead + 1) % RING_SIZE);
    if (next != ringTail) { /* a full ring loses the byte: the frame's CRC finds it */
        ring[ringHead] = entry;
        ringHead = next;
    }
}

static uint8_t request[MOST_REQUEST];
static uint8_t answer[MOST_ANSWER_FRAME];
static uint8_t sequence;

static inline __attribute__((always_inline)) void sendByte(uint8_t byte)
{
    for (uint8_t bit = 0; bit < 8; ++bit) {
        const uint8_t data = (byte & 0x80) ? DATA_PIN : 0;
        PORTB = data; /* clock low, the data line set */
        __builtin_avr_delay_cycles(SEND_LOW_DELAY);
        PORTB = data | CLOCK_PIN; /* the rising edge clocks it in */
        __builtin_avr_delay_cycles(SEND_HIGH_DELAY);
        byte = (uint8_t)(byte << 1);
    }
}

static inline __attribute__((always_inline)) uint8_t readRegister(uint8_t address)
{
    sendByte(address);
    /* The hold: two steps that move nothing. */
    const uint8_t last = (uint8_t)(((address & 1) ? DATA_PIN : 0) | CLOCK_PIN);
    __builtin_avr_delay_cycles(HOLD_END_DELAY);
    PORTB = last;
    __builtin_avr_delay_cycles(HOLD_DELAY);
    PORTB = last;
    __builtin_avr_delay_cycles(HOLD_LAST_DELAY);
    DDRB = CLOCK_PIN; /* the data pin released while the sensor drives it */
    uint8_t value = 0;
    for (uint8_t bit = 0; bit < 8; ++bit) {
        PORTB = DATA_PIN; /* clock low, pull-up on */
        __builtin_avr_delay_cycles(READ_LOW_DELAY);
        PORTB = DATA_PIN | CLOCK_PIN;
        __builtin_avr_delay_cycles(READ_HIGH_DELAY);
        value = (uint8_t)((value << 1) | ((PINB & DATA_PIN) ? 1 : 0));
    }
    DDRB = CLOCK_PIN | DATA_PIN; /* drives high again: its level is already set */
    return value;
}

static void sendSerial(uint8_t byte)
{
    while (!(UCSR0A & (1 << UDRE0))) {
    }
    UDR0 = byte;
}

static void sendFrame(uint8_t seq, const uint8_t* payload, uint16_t length)
{
    uint16_t crc = 0xFFFF;
    const uint8_t head[3] = {seq, (uint8_t)(length & 0xFF), (uint8_t)(length >> 8)};
    sendSerial(FRAME_START);
    for (uint8_t i = 0; i < 3; ++i) {
        crc = _crc_xmodem_update(crc, head[i]);
        sendSerial(head[i]);
    }
    for (uint16_t i = 0; i < length; ++i) {
        crc = _crc_xmodem_update(crc, payload[i]);
        sendSerial(payload[i]);
    }
    sendSerial((uint8_t)(crc >> 8));
    sendSerial((uint8_t)(crc & 0xFF));
}

/* Sends the answer so far as a frame with more to follow; returns where the
 * next frame's bytes go. */
static __attribute__((noinline)) uint8_t* sendMore(void)
{
    answer[0] = STATUS_MORE;
    sendFrame(sequence, answer, MOST_ANSWER_FRAME);
    return answer + 1;
}

/* Appends a byte read at `at`, kept in registers by the caller. */
#define ANSWER_BYTE(at, byte)                                 \
    do {                                                      \
        if ((at) == answer + MOST_ANSWER_FRAME) (at) = sendMore(); \
        *(at)++ = (byte);                                     \
    } while (0)

static void answerStatus(uint8_t status)
{
    answer[0] = status;
    sendFrame(sequence, answer, 1);
}

/* Checks a request whole before anything of it is carried out. */
static uint8_t check(uint16_t length)
{
    uint32_t most = 1;
    uint16_t at = 0;
    while (at < length) {
        uint8_t size;
        switch (request[at]) {
        case 'H': size = 1; most += GREETING_LENGTH; break;
        case 'W': size = 3; break;
        case 'R': size = 2; most += 1; break;
        case 'P': size = 5; break;
        default: return STATUS_UNKNOWN;
        }
        if (length - at < size) return STATUS_CUT_SHORT;
        if (request[at] == 'P') most += (uint16_t)request[at + 3] * request[at + 4];
        at = (uint16_t)(at + size);
    }
    return most > MOST_ANSWER ? STATUS_TOO_LONG : STATUS_DONE;
}

static void carryOut(uint16_t length)
{
    const uint8_t status = check(length);
    if (status != STATUS_DONE) {
        answerStatus(status);
        return;
    }
    uint8_t* out = answer + 1;
    uint16_t at = 0;
    while (at < length) {
        const uint8_t* op = &request[at];
        switch (op[0]) {
        case 'H':
            for (uint8_t i = 0; i < GREETING_LENGTH; ++i) ANSWER_BYTE(out, (uint8_t)greeting[i]);
            at += 1;
            break;
        case 'W':
            sendByte(op[1]);
            sendByte(op[2]);
            at += 3;
            break;
        case 'R':
            ANSWER_BYTE(out, readRegister(op[1]));
            at += 2;
            break;
        default: /* 'P' */
            for (uint8_t n = 0; n < op[4]; ++n) {
                for (uint8_t t = 0; t < op[3]; ++t) {
                    const uint8_t value = readRegister(op[1]);
                    ANSWER_BYTE(out, value);
                    if (value & op[2]) break;
                }
            }
            at += 5;
            break;
        }
    }
    answer[0] = STATUS_DONE;
    sendFrame(sequence, answer, (uint16_t)(out - answer));
}

/* The next received byte, or -1 when a frame under way has waited more than
 * 5 ms for it. Bit 8 set: the byte came after such a pause. */
static int16_t nextByte(uint8_t midFrame)
{
    for (;;) {
        if (ringTail != ringHead) {
            const uint16_t entry = ring[ringTail];
            ringTail = (uint8_t)((ringTail + 1) % RING_SIZE);
            return (int16_t)entry;
        }
        if (!midFrame) {
            /* Idle until the next byte; sei then sleep runs as one, so a byte
             * that comes in between still wakes the chip. */
            cli();
            if (ringTail == ringHead) {
                sleep_enable();
                sei();
                sleep_cpu();
                sleep_disable();
            }
            sei();
        } else {
            cli();
            const uint16_t waited = (uint16_t)(TCNT1 - lastArrival);
            const uint8_t empty = ringTail == ringHead;
            sei();
            if (empty && waited > PAUSE_TICKS) return -1;
        }
    }
}

/* A byte that came after a pause inside a frame: it ends that frame and may
 * start the next. -1: none. */
static int16_t pending = -1;

/* The next byte of a frame under way, or -1 when the frame is broken off by
 * a pause of more than 5 ms. */
static int16_t frameByte(void)
{
    const int16_t b = nextByte(1);
    if (b < 0) return -1;
    if (b & AFTER_PAUSE) {
        pending = (int16_t)(b & 0xFF);
        return -1;
    }
    return b;
}

/* Reads the rest of a frame whose start byte has come into `request`;
 * returns its payload length, or -1 when what came was no frame (it is
 * dropped and nothing answered). */
static int16_t receiveFrame(void)
{
    uint8_t head[3];
    uint16_t crc = 0xFFFF;
    for (uint8_t i = 0; i < 3; ++i) {
        const int16_t b = frameByte();
        if (b < 0) return -1;
        head[i] = (uint8_t)b;
        crc = _crc_xmodem_update(crc, head[i]);
    }
    const uint16_t length = (uint16_t)(head[1] | (head[2] << 8));
    if (length > MOST_REQUEST) return -1;
    for (uint16_t i = 0; i < length; ++i) {
        const int16_t b = frameByte();
        if (b < 0) return -1;
        request[i] = (uint8_t)b;
        crc = _crc_xmodem_update(crc, request[i]);
    }
    const int16_t high = frameByte();
    if (high < 0) return -1;
    const int16_t low = frameByte();
    if (low < 0) return -1;
    if (crc != (uint16_t)((high << 8) | low)) return -1;
    sequence = head[0];
    return (int16_t)length;
}

int main(void)
{
    /* Level before direction: the clock goes from pulled up to driven high
     * with no pulse, the data line likewise. */
    PORTB = CLOCK_PIN | DATA_PIN;
    DDRB = CLOCK_PIN | DATA_PIN;

    TCCR1A = 0;
    TCCR1B = (1 << CS12) | (1 << CS10); /* 16 MHz / 1024: 64 us a tick */

    UCSR0A = 1 << U2X0;
    UBRR0 = (uint16_t)((F_CPU + 4 * BRIDGE_BAUD) / (8 * BRIDGE_BAUD) - 1);
    UCSR0C = (1 << UCSZ01) | (1 << UCSZ00); /* 8N1 */
    UCSR0B = (1 << RXEN0) | (1 << TXEN0) | (1 << RXCIE0);
    sei();

    sequence = 0;
    for (uint8_t i = 0; i < GREETING_LENGTH; ++i) answer[1 + i] = (uint8_t)greeting[i];
    answer[0] = STATUS_DONE;
    sendFrame(0, answer, 1 + GREETING_LENGTH);

    for (;;) {
        int16_t b = pending;
        pending = -1;
        if (b < 0) b = (int16_t)(nextByte(0) & 0xFF);
        if (b != FRAME_START) continue;
        const int16_t length = receiveFrame();
        if (length >= 0) carryOut((uint16_t)length);
    }
}
