"""The demo's beat grid, shared by the music and the script so the pictures follow the sound.

120 beats per minute in 4/4: a beat lasts 0.5 s, a bar 2 s. The piece has 36 bars (72 s) in
nine sections of four bars; SECTIONS names them in order.
"""

BPM = 120
BEAT = 60.0 / BPM          # seconds per beat
BAR = 4 * BEAT             # seconds per bar
BARS = 36
LENGTH = BARS * BAR        # 72 s
SAMPLE_RATE = 22050

# Chord roots per bar, repeating every four bars (A minor, F, C, G), as MIDI note numbers.
PROGRESSION = [57, 53, 48, 55]
# Chord tones above each root: minor for A, major for the others.
CHORDS = {57: (0, 3, 7), 53: (0, 4, 7), 48: (0, 4, 7), 55: (0, 4, 7)}

SECTIONS = ["intro", "images", "video", "cubes", "scene", "breakdown", "pixels", "screen", "finale"]


def section_start(name):
    """Start of a section in seconds."""
    return SECTIONS.index(name) * 4 * BAR


def bar(n):
    """Start of bar n (0-based) in seconds."""
    return n * BAR


def beat(n):
    """Start of beat n (0-based, counted from the top) in seconds."""
    return n * BEAT


def midi_hz(note):
    return 440.0 * 2.0 ** ((note - 69) / 12.0)


# Which instruments play in each bar. The breakdown (bars 20-23) drops the drums; the intro
# brings them in one by one; the last bar lets the chord ring out.
def arrangement(bar_index):
    parts = {"kick", "snare", "hat", "bass", "arp", "pad"}
    if bar_index < 2:
        parts = {"pad", "hat"}
    elif bar_index < 4:
        parts = {"pad", "hat", "kick", "bass"}
    elif 20 <= bar_index < 24:
        parts = {"pad", "arp"}
    elif bar_index == BARS - 1:
        parts = {"pad"}
    return parts
