// Writes the golden files that pin the text layer to Go's standard library:
// unicode.golden (character classes, simple case mappings, case-insensitive
// equivalence) and float.golden (the %v form of float64 values).
//
// Go 1.19 carries Unicode 13.0.0 while ICU is newer, so the tests skip code
// points assigned after 13.0.0. Regenerate on purpose only:
//
//	cd src/base/testdata/text && go run gen_golden.go
package main

import (
	"bufio"
	"fmt"
	"math"
	"math/rand"
	"os"
	"runtime"
	"sort"
	"strconv"
	"strings"
	"unicode"
)

func main() {
	writeFile("unicode.golden", writeUnicode)
	writeFile("float.golden", writeFloats)
}

func writeFile(name string, fill func(w *bufio.Writer)) {
	f, err := os.Create(name)
	if err != nil {
		panic(err)
	}
	w := bufio.NewWriter(f)
	fill(w)
	if err := w.Flush(); err != nil {
		panic(err)
	}
	if err := f.Close(); err != nil {
		panic(err)
	}
}

// Each line: "<what> <hex>..." with code points in hex.
func writeUnicode(w *bufio.Writer) {
	fmt.Fprintf(w, "# %s, Unicode %s; regenerate with gen_golden.go\n", runtime.Version(), unicode.Version)
	ranges := []struct {
		name string
		is   func(rune) bool
	}{
		{"print", strconv.IsPrint},
		{"upper", func(r rune) bool { return unicode.Is(unicode.Lu, r) }},
		{"letter", unicode.IsLetter},
		{"digit", unicode.IsDigit},
		{"space", unicode.IsSpace},
	}
	for _, p := range ranges {
		for lo := rune(0); lo <= unicode.MaxRune; lo++ {
			if !p.is(lo) {
				continue
			}
			hi := lo
			for hi+1 <= unicode.MaxRune && p.is(hi+1) {
				hi++
			}
			fmt.Fprintf(w, "%s %04x %04x\n", p.name, lo, hi)
			lo = hi
		}
	}
	for r := rune(0); r <= unicode.MaxRune; r++ {
		if u := unicode.ToUpper(r); u != r {
			fmt.Fprintf(w, "toupper %04x %04x\n", r, u)
		}
		if l := unicode.ToLower(r); l != r {
			fmt.Fprintf(w, "tolower %04x %04x\n", r, l)
		}
	}
	// Classes of runes that strings.EqualFold treats as equal, listed once
	// from their smallest member.
	for r := rune(0); r <= unicode.MaxRune; r++ {
		class := []rune{r}
		for f, i := unicode.SimpleFold(r), 0; f != r && i < 8; f, i = unicode.SimpleFold(f), i+1 {
			if strings.EqualFold(string(r), string(f)) {
				class = append(class, f)
			}
		}
		sort.Slice(class, func(i, j int) bool { return class[i] < class[j] })
		if len(class) < 2 || class[0] != r {
			continue
		}
		fmt.Fprint(w, "fold")
		for _, c := range class {
			fmt.Fprintf(w, " %04x", c)
		}
		fmt.Fprintln(w)
	}
}

// Each line: "<IEEE bits in hex> <fmt %v>".
func writeFloats(w *bufio.Writer) {
	var values []float64
	for e := -30; e <= 30; e++ {
		p := math.Pow10(e)
		values = append(values, p, -p, 1.5*p, 123456*p, 999999*p, math.Nextafter(p, 0), math.Nextafter(p, math.Inf(1)))
	}
	values = append(values, 0, math.Copysign(0, -1), math.NaN(), math.Inf(1), math.Inf(-1),
		math.MaxFloat64, math.SmallestNonzeroFloat64, 0x1p-1022, 1<<53, 1<<63, 12345678901234567000, 0.1, 0.2, 0.3, 1.0/3)
	rng := rand.New(rand.NewSource(1))
	for i := 0; i < 400; i++ {
		values = append(values, math.Float64frombits(rng.Uint64()))
	}
	for i := 0; i < 400; i++ {
		values = append(values, float64(rng.Int63n(1_000_000_000))*math.Pow10(rng.Intn(40)-25))
	}
	for _, v := range values {
		fmt.Fprintf(w, "%016x %v\n", math.Float64bits(v), v)
	}
}
