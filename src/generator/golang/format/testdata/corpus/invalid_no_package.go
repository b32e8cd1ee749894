type T struct{}
