package general

import "fmt"

type (
	ID int64
	Pair struct{ A, B int }
	Handler func(ctx Context, id ID) (string, error)
	Store interface {
		Get(id ID) (*Pair, error)
		Put(p *Pair) error
		fmt.Stringer
	}
	Alias = Pair
)

var (
	zero ID
	grid [3][3]int
	ch chan<- int
	rch <-chan string
	fn = func(a, b int) int { return a + b }
)

func Sum(xs ...int) (total int) {
	for i := 0; i < len(xs); i++ {
		total += xs[i]
	}
	return
}

func Classify(v interface{}) string {
	switch x := v.(type) {
	case nil:
		return "nil"
	case int, int64:
		return fmt.Sprint("int ", x)
	default:
		_ = x
	}
	select {
	case c := <-make(chan int):
		_ = c
	default:
	}
	if s, ok := v.(fmt.Stringer); ok && s != nil || v == nil {
		return s.String()
	}
	m := map[string][]int{"a": {1, 2}, "b": nil}
	sl := m["a"][1:]
	p := &Pair{A: 1,
		B: 2}
	q := Pair{1,
		2}
	_, _, _ = sl, p, q
	x := 3*4 + 5/(2-1)<<1
	y := -x*+x - ^x&0xff
	_ = y
	goto done
done:
	defer func() { recover() }()
	return fmt.Sprintf("%v %d", v,
		x)
}
