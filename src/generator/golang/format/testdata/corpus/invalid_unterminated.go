package enums

const (
	A Status = "a
	B Status = "b"
)

var x = 'ab'
