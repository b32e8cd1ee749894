// Package bun declares the few names of the Bun ORM's public API that
// generated code uses, with Bun v1's signatures, so that generated packages
// build without downloading the real module.
package bun

import (
	"context"
	"database/sql"
)

type BaseModel struct{}

type DB struct{}

type SelectQuery struct{}
type InsertQuery struct{}
type UpdateQuery struct{}
type DeleteQuery struct{}

func (*DB) NewSelect() *SelectQuery { return &SelectQuery{} }
func (*DB) NewInsert() *InsertQuery { return &InsertQuery{} }
func (*DB) NewUpdate() *UpdateQuery { return &UpdateQuery{} }
func (*DB) NewDelete() *DeleteQuery { return &DeleteQuery{} }

func (q *SelectQuery) Model(model interface{}) *SelectQuery                 { return q }
func (q *SelectQuery) Where(query string, args ...interface{}) *SelectQuery { return q }
func (q *SelectQuery) Order(orders ...string) *SelectQuery                  { return q }
func (q *SelectQuery) WherePK(cols ...string) *SelectQuery                  { return q }
func (q *SelectQuery) Scan(ctx context.Context, dest ...interface{}) error  { return nil }

func (q *InsertQuery) Model(model interface{}) *InsertQuery { return q }
func (q *InsertQuery) Exec(ctx context.Context, dest ...interface{}) (sql.Result, error) {
	return nil, nil
}

func (q *UpdateQuery) Model(model interface{}) *UpdateQuery                 { return q }
func (q *UpdateQuery) Where(query string, args ...interface{}) *UpdateQuery { return q }
func (q *UpdateQuery) WherePK(cols ...string) *UpdateQuery                  { return q }
func (q *UpdateQuery) OmitZero() *UpdateQuery                               { return q }
func (q *UpdateQuery) Exec(ctx context.Context, dest ...interface{}) (sql.Result, error) {
	return nil, nil
}

func (q *DeleteQuery) Model(model interface{}) *DeleteQuery                 { return q }
func (q *DeleteQuery) Where(query string, args ...interface{}) *DeleteQuery { return q }
func (q *DeleteQuery) WherePK(cols ...string) *DeleteQuery                  { return q }
func (q *DeleteQuery) Exec(ctx context.Context, dest ...interface{}) (sql.Result, error) {
	return nil, nil
}
