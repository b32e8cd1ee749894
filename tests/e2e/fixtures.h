#pragma once

// Small projects shared by the end-to-end tests.

#include <string>

#include "testing/testing.h"

namespace plivex::e2e {

// One MySQL connection whose Laravel migrations use stable timestamps, so
// that file names do not depend on the clock.
inline const std::string kStableConfig = R"(connections:
  default:
    driver: mysql
    migrations:
      - type: laravel
        path: database/migrations
        stableTimestamps: true
)";

// The same with timestamps from the clock.
inline const std::string kClockConfig = R"(connections:
  default:
    driver: mysql
    migrations:
      - type: laravel
        path: database/migrations
)";

inline const std::string kUser = R"(properties:
  name:
    type: String
    length: 100
  email:
    type: Email
    unique: true
)";

inline const std::string kPost = R"(properties:
  title:
    type: String
  status:
    type: EnumRef
    enum: PostStatus
    default: draft
  author:
    type: Association
    relation: ManyToOne
    target: User
  tags:
    type: Association
    relation: ManyToMany
    target: Tag
)";

inline const std::string kTag = R"(properties:
  name:
    type: String
)";

inline const std::string kPostStatus = R"(kind: enum
values: [draft, published]
)";

inline const std::string kNote = R"(properties:
  body:
    type: Text
)";

// A blog: users, posts with an author, an enum status and tags (whose pivot
// schema the first run creates), and unrelated notes.
inline testing::FileTree BlogProject(const std::string& config = kStableConfig) {
  return {
      {"plivex.yaml", config},
      {"schemas/User.yaml", kUser},
      {"schemas/Post.yaml", kPost},
      {"schemas/Tag.yaml", kTag},
      {"schemas/PostStatus.yaml", kPostStatus},
      {"schemas/Note.yaml", kNote},
  };
}

}  // namespace plivex::e2e
