/* SPDX-License-Identifier: GPL-3.0-or-later
 *
 * A firmware that is not the bridge: it sends back every byte it receives,
 * as a board flashed with something else might. The tests put it where the
 * bridge should be.
 */
#include <avr/io.h>

#ifndef BRIDGE_BAUD
#define BRIDGE_BAUD 1000000UL
#endif

int main(void)
{
    UCSR0A = 1 << U2X0;
    UBRR0 = (uint16_t)((F_CPU + 4 * BRIDGE_BAUD) / (8 * BRIDGE_BAUD) - 1);
    UCSR0C = (1 << UCSZ01) | (1 << UCSZ00);
    UCSR0B = (1 << RXEN0) | (1 << TXEN0);
    for (;;) {
        while (!(UCSR0A & (1 << RXC0))) {
        }
        const uint8_t byte = UDR0;
        while (!(UCSR0A & (1 << UDRE0))) {
        }
        UDR0 = byte;
    }
}
